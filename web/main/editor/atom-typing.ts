// A typed character never replaces an atom (raw HTML, a reference definition, display
// math, a rule, a picture, an inline tag), however it came to be selected: an arrow key,
// a click, Backspace, Ctrl+End or the editor's own focus can all leave one selected, and a
// person who then types means to write, not to delete what the caret passed. The text goes
// beside the atom instead: into a new paragraph after a block (before it when the caret
// came from below), or into the text next to an inline atom. Deleting stays the job of
// Backspace and Delete. An input method's text follows the same rule.
//
// Text typed next to an inline atom is put in by the editor too: left to the engine, it
// edits the elements around the atom (Chromium drops a link whose only content is a picture).
import { Extension } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { NodeSelection, Plugin, PluginKey, Selection, TextSelection, type Transaction } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

/** Keys that leave the caret above or before where it was. */
const BACKWARD_KEYS = new Set(["ArrowUp", "ArrowLeft", "PageUp", "Home", "Backspace"]);
const MOVING_KEYS = new Set([...BACKWARD_KEYS, "ArrowDown", "ArrowRight", "PageDown", "End"]);

// Text counts as an atom to the editor library (a leaf): typing beside text stays the engine's.
const atomBeside = (node: PMNode | null | undefined) => Boolean(node && node.isInline && !node.isText && node.isAtom);

const selectedAtom = (view: EditorView): NodeSelection | null => {
  const { selection } = view.state;
  return selection instanceof NodeSelection && selection.node.isAtom ? selection : null;
};

/**
 * Moves the caret beside the selected atom, `before` or after it: next to an inline atom,
 * or into a new empty paragraph beside a block (on the other side when that side takes
 * none). Null when no caret can go beside it.
 */
export function caretBeside(view: EditorView, selection: NodeSelection, before: boolean): Transaction | null {
  const { state } = view;
  if (selection.node.isInline) {
    return state.tr.setSelection(TextSelection.create(state.doc, before ? selection.from : selection.to));
  }
  const paragraph = state.schema.nodes.paragraph;
  if (!paragraph) return null;
  for (const at of before ? [selection.from, selection.to] : [selection.to, selection.from]) {
    const $at = state.doc.resolve(at);
    if (!$at.parent.canReplaceWith($at.index(), $at.index(), paragraph)) continue;
    const tr = state.tr.insert(at, paragraph.create());
    return tr.setSelection(Selection.near(tr.doc.resolve(at + 1)));
  }
  return null;
}

/** Types `text` at the selection as the editor's own text input would (input rules included). */
export function typeAtSelection(view: EditorView, text: string): void {
  const { from, to } = view.state.selection;
  const insert = () => view.state.tr.insertText(text, from, to).scrollIntoView();
  if (!view.someProp("handleTextInput", (handle) => handle(view, from, to, text, insert))) view.dispatch(insert());
}

export const QmAtomTyping = Extension.create({
  name: "qmAtomTyping",

  addProseMirrorPlugins() {
    // Whether the caret last moved backwards (up, left, Backspace): the text then goes
    // before the atom, on the side the caret came from.
    let backward = false;
    /** Moves the caret off a selected atom; false when there is none or nowhere to go. */
    const leaveAtom = (view: EditorView): boolean => {
      const selection = selectedAtom(view);
      const tr = selection && caretBeside(view, selection, backward);
      if (!tr) return false;
      view.dispatch(tr.scrollIntoView());
      return true;
    };
    return [
      new Plugin({
        key: new PluginKey("qm-atom-typing"),
        // A character key leaves a selected atom as it goes down, before the editor reads the
        // page's selection: on a selection it cannot type into, an engine may move the
        // selection elsewhere with the key (Chromium, a block selected: to the note's first
        // line), and the key's text would follow it there.
        view(view) {
          const page = view.dom.ownerDocument;
          const onKeyDown = (event: KeyboardEvent) => {
            if (event.key.length !== 1 || event.ctrlKey || event.metaKey || event.altKey || event.isComposing || view.composing) return;
            if (event.target instanceof Node && view.dom.contains(event.target)) leaveAtom(view);
          };
          page.addEventListener("keydown", onKeyDown, true);
          return { destroy: () => page.removeEventListener("keydown", onKeyDown, true) };
        },
        props: {
          handleKeyDown(view, event) {
            if (MOVING_KEYS.has(event.key)) backward = BACKWARD_KEYS.has(event.key);
            // An input method's first key: the caret leaves the atom before the
            // composition starts, so the composed text lands beside it.
            else if ((event.isComposing || event.keyCode === 229) && !view.composing) leaveAtom(view);
            return false;
          },
          // Typed text that reached the editor without a beforeinput it could take.
          handleTextInput(view, _from, _to, text) {
            if (view.composing || !selectedAtom(view)) return false;
            if (leaveAtom(view)) typeAtSelection(view, text);
            // Nowhere beside the atom takes text: the key is dropped rather than let it go.
            return true;
          },
          handleDOMEvents: {
            mousedown() {
              backward = false;
              return false;
            },
            beforeinput(view, event) {
              const input = event as InputEvent;
              if (input.inputType !== "insertText" || !input.data || view.composing) return false;
              const { selection } = view.state;
              const onAtom = selectedAtom(view) !== null;
              const { $from, $to } = selection;
              if (!onAtom && !atomBeside($from.nodeBefore) && !atomBeside($from.nodeAfter) && !atomBeside($to.nodeAfter)) return false;
              event.preventDefault();
              if (!onAtom || leaveAtom(view)) typeAtSelection(view, input.data);
              return true;
            },
          },
        },
      }),
    ];
  },
});
