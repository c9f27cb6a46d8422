// Ctrl+End, Ctrl+Home, an arrow key or the engine's own caret placement can leave a whole
// atom selected (raw HTML, a reference definition, display math, a picture, an inline
// tag) without the person seeing it selected. Typing there would replace the atom, so a
// typed character goes beside it instead: into a new paragraph next to a block, or into
// the text next to an inline atom; after it, or before it when the caret came from below.
import { Extension } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { NodeSelection, Plugin, PluginKey, TextSelection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

const BACKWARD_KEYS = new Set(["ArrowUp", "ArrowLeft", "PageUp", "Home"]);

const selectedAtom = (view: EditorView): NodeSelection | null => {
  const { selection } = view.state;
  return selection instanceof NodeSelection && selection.node.isAtom ? selection : null;
};

/** Puts `text` beside the selected atom; false when it cannot go there. */
export function typeBeside(view: EditorView, selection: NodeSelection, text: string, before: boolean): boolean {
  const at = before ? selection.from : selection.to;
  if (selection.node.isInline) {
    const tr = view.state.tr.setSelection(TextSelection.create(view.state.doc, at)).insertText(text);
    view.dispatch(tr.scrollIntoView());
    return true;
  }
  const paragraph = view.state.schema.nodes.paragraph;
  if (!paragraph) return false;
  const $at = view.state.doc.resolve(at);
  if (!$at.parent.canReplaceWith($at.index(), $at.index(), paragraph)) return false;
  const node: PMNode = paragraph.create(null, text ? view.state.schema.text(text) : null);
  const tr = view.state.tr.insert(at, node);
  tr.setSelection(TextSelection.create(tr.doc, at + 1 + text.length)).scrollIntoView();
  view.dispatch(tr);
  return true;
}

export const QmAtomTyping = Extension.create({
  name: "qmAtomTyping",

  addProseMirrorPlugins() {
    // Whether the key that last moved the selection went backwards (up or left).
    let backward = false;
    return [
      new Plugin({
        key: new PluginKey("qm-atom-typing"),
        props: {
          handleKeyDown(_view, event) {
            if (event.key.startsWith("Arrow") || event.key === "Home" || event.key === "End" || event.key.startsWith("Page")) {
              backward = BACKWARD_KEYS.has(event.key);
            }
            return false;
          },
          handleTextInput(view, _from, _to, text) {
            const selection = selectedAtom(view);
            return selection !== null && !view.composing && typeBeside(view, selection, text, backward);
          },
          handleDOMEvents: {
            // A key typed on a node selection: the engine would replace the node before
            // the editor reads the page back, so the text is put beside it here.
            beforeinput(view, event) {
              const input = event as InputEvent;
              if (input.inputType !== "insertText" || !input.data || view.composing) return false;
              const selection = selectedAtom(view);
              if (selection) {
                if (!typeBeside(view, selection, input.data, backward)) return false;
                event.preventDefault();
                return true;
              }
              // Next to an inline atom the engine edits the elements around it (Chromium drops
              // a link whose only content is a picture), so the editor inserts the text itself.
              const { $from, $to } = view.state.selection;
              const atomBeside = (node: PMNode | null | undefined) => Boolean(node && node.isInline && node.isAtom);
              if (!atomBeside($from.nodeBefore) && !atomBeside($from.nodeAfter) && !atomBeside($to.nodeAfter)) return false;
              event.preventDefault();
              const { from, to } = view.state.selection;
              const data = input.data;
              if (!view.someProp("handleTextInput", (handle) => handle(view, from, to, data, () => view.state.tr.insertText(data, from, to)))) {
                view.dispatch(view.state.tr.insertText(data, from, to).scrollIntoView());
              }
              return true;
            },
          },
        },
      }),
    ];
  },
});
