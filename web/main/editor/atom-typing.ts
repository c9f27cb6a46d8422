// Ctrl+End, Ctrl+Home or an arrow key can leave a whole atom block selected (raw HTML, a
// reference definition, display math) without the person seeing it selected. Typing
// there would replace the block, so a typed character goes into a new paragraph next to
// the block instead: after it, or before it when the caret came from below.
import { Extension } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { NodeSelection, Plugin, PluginKey, TextSelection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

const BACKWARD_KEYS = new Set(["ArrowUp", "ArrowLeft", "PageUp", "Home"]);

const selectedAtomBlock = (view: EditorView): NodeSelection | null => {
  const { selection } = view.state;
  return selection instanceof NodeSelection && selection.node.isBlock && selection.node.isAtom ? selection : null;
};

/** Puts `text` in a new paragraph beside the selected block; false when no paragraph fits there. */
export function typeBesideBlock(view: EditorView, selection: NodeSelection, text: string, before: boolean): boolean {
  const paragraph = view.state.schema.nodes.paragraph;
  if (!paragraph) return false;
  const at = before ? selection.from : selection.to;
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
            const selection = selectedAtomBlock(view);
            return selection !== null && !view.composing && typeBesideBlock(view, selection, text, backward);
          },
          handleDOMEvents: {
            // A key typed on a node selection: the engine would replace the node before
            // the editor reads the page back, so the text is put beside it here.
            beforeinput(view, event) {
              const input = event as InputEvent;
              if (input.inputType !== "insertText" || !input.data || view.composing) return false;
              const selection = selectedAtomBlock(view);
              if (!selection || !typeBesideBlock(view, selection, input.data, backward)) return false;
              event.preventDefault();
              return true;
            },
          },
        },
      }),
    ];
  },
});
