// A press in the note page's empty area below the text: the person means to
// write at the end of the note, so the caret goes there and the keys follow.
import type { Node as PMNode } from "@tiptap/pm/model";
import { Selection, TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { tableEndSelection } from "./tables/caret.ts";

/** Places that keep their own presses: controls, fields, menus and dialogs. */
const OWN_PRESSES = ".qm-menu, .qm-table-controls, button, a, input, textarea, select, label, [role=dialog], [contenteditable=false]";

/**
 * The caret at the end of the note: the end of its last textblock; after a
 * trailing table, that table's end; after a trailing block that holds no text
 * (a rule, a raw block), a new empty paragraph, since no caret can stand in it.
 */
export function caretAtEnd(state: EditorState): Transaction | null {
  const { doc } = state;
  const last: PMNode | null = doc.lastChild;
  if (!last) return null;
  const end = doc.content.size;
  if (last.type.name === "table") return state.tr.setSelection(tableEndSelection(doc, end));
  const atEnd = Selection.atEnd(doc);
  if (atEnd instanceof TextSelection && atEnd.head > end - last.nodeSize) return state.tr.setSelection(atEnd);
  const paragraph = state.schema.nodes.paragraph?.createAndFill();
  if (!paragraph) return null;
  const tr = state.tr.insert(end, paragraph);
  return tr.setSelection(TextSelection.create(tr.doc, end + 1)).scrollIntoView();
}

/** The bottom of the note's last block on the screen, or null when it is not drawn. */
function lastBlockBottom(view: EditorView): number | null {
  const { doc } = view.state;
  if (!doc.lastChild) return null;
  const block = view.nodeDOM(doc.content.size - doc.lastChild.nodeSize);
  return block instanceof Element ? block.getBoundingClientRect().bottom : null;
}

/**
 * Handles a primary-button press that lands below the last block of the note,
 * outside anything with presses of its own; answers whether it did. A handled
 * press goes no further: the focus does not leave for the page, and the editor
 * does not place a caret of its own.
 */
export function pressBelowText(view: EditorView, event: MouseEvent): boolean {
  if (event.button !== 0 || event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return false;
  if (!view.editable || view.isDestroyed) return false;
  const target = event.target;
  if (!(target instanceof Element)) return false;
  // Inside the text ProseMirror places the caret itself; the editable's own
  // empty area below the last block is the page's.
  if (target !== view.dom && view.dom.contains(target)) return false;
  if (target !== view.dom && target.closest(OWN_PRESSES)) return false;
  const bottom = lastBlockBottom(view);
  if (bottom === null || event.clientY <= bottom) return false;
  const tr = caretAtEnd(view.state);
  if (!tr) return false;
  event.preventDefault();
  event.stopPropagation();
  view.dispatch(tr);
  view.focus();
  return true;
}
