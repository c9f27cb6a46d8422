// The table end: an invisible caret position right after a table, so the user
// can stand behind a table, type a new paragraph there or delete the table.
import { Extension } from "@tiptap/core";
import { Slice, type Node as PMNode, type ResolvedPos } from "@tiptap/pm/model";
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import type { Mappable } from "@tiptap/pm/transform";
import type { EditorView } from "@tiptap/pm/view";
import { deleteTableAt } from "./commands.ts";

export const tableCaretKey = new PluginKey("qm-table-caret");

const isTableEnd = ($pos: ResolvedPos) => $pos.nodeBefore?.type.name === "table";

class TableEndBookmark {
  constructor(readonly pos: number) {}

  map(mapping: Mappable): TableEndBookmark {
    return new TableEndBookmark(mapping.map(this.pos));
  }

  resolve(doc: PMNode): Selection {
    const $pos = doc.resolve(Math.min(this.pos, doc.content.size));
    return isTableEnd($pos) ? new TableEndSelection($pos) : Selection.near($pos);
  }
}

export class TableEndSelection extends Selection {
  constructor($pos: ResolvedPos) {
    super($pos, $pos);
  }

  override map(doc: PMNode, mapping: Mappable): Selection {
    const $pos = doc.resolve(mapping.map(this.head));
    return isTableEnd($pos) ? new TableEndSelection($pos) : Selection.near($pos);
  }

  override content(): Slice {
    return Slice.empty;
  }

  override eq(other: Selection): boolean {
    return other instanceof TableEndSelection && other.head === this.head;
  }

  override toJSON(): { type: string; pos: number } {
    return { type: "qm-table-end", pos: this.head };
  }

  static override fromJSON(doc: PMNode, json: { pos: number }): Selection {
    if (typeof json.pos !== "number") throw new RangeError("Invalid input for TableEndSelection.fromJSON");
    return new TableEndSelection(doc.resolve(json.pos));
  }

  override getBookmark(): TableEndBookmark {
    return new TableEndBookmark(this.head);
  }

  static valid($pos: ResolvedPos): boolean {
    return isTableEnd($pos);
  }
}

// The browser draws no caret for it; the table controls draw one.
TableEndSelection.prototype.visible = false;
Selection.jsonID("qm-table-end", TableEndSelection);

export function tableEndSelection(doc: PMNode, tableEnd: number): TableEndSelection {
  return new TableEndSelection(doc.resolve(tableEnd));
}

const atTableEnd = (state: EditorState) => state.selection instanceof TableEndSelection;

/** The start of the table before the table end. */
function tableBefore(state: EditorState): number {
  const { $head } = state.selection;
  return $head.pos - $head.nodeBefore!.nodeSize;
}

/** End of the text of the table's last cell. */
function lastCellEnd(state: EditorState): Selection {
  return Selection.near(state.doc.resolve(state.selection.head - 1), -1);
}

/** An empty paragraph right after the table, caret in it. */
function paragraphAfter(state: EditorState): Transaction {
  const at = state.selection.head;
  const tr = state.tr.insert(at, state.schema.nodes.paragraph!.create());
  return tr.setSelection(TextSelection.create(tr.doc, at + 1)).scrollIntoView();
}

/** A caret at the very start of a textblock that comes right after a table: that table's end. */
function tableEndBeforeBlock(state: EditorState): number | null {
  const { selection } = state;
  if (!selection.empty || !(selection instanceof TextSelection)) return null;
  const { $from } = selection;
  if ($from.parentOffset !== 0 || !$from.parent.isTextblock || $from.depth === 0) return null;
  const $block = state.doc.resolve($from.before());
  return $block.nodeBefore?.type.name === "table" ? $block.pos : null;
}

/** With the caret at the very end of a table's last cell (last row, last column): that table's end. */
function tableEndAfterLastCell(state: EditorState): number | null {
  const { selection } = state;
  if (!selection.empty) return null;
  const { $from } = selection;
  if ($from.parentOffset !== $from.parent.content.size) return null;
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    const node = $from.node(depth);
    if (node.type.name !== "table") {
      if ($from.index(depth - 1) !== $from.node(depth - 1).childCount - 1) return null;
      continue;
    }
    return $from.after(depth);
  }
  return null;
}

function run(view: EditorView, tr: Transaction | null): boolean {
  if (tr) view.dispatch(tr);
  return true;
}

export function handleTableEndKey(view: EditorView, key: string): boolean {
  if (view.composing) return false;
  const { state } = view;
  if (atTableEnd(state)) {
    switch (key) {
      case "Backspace":
        return run(view, deleteTableAt(state.tr, tableBefore(state)));
      case "Delete":
        return true;
      case "ArrowLeft":
      case "ArrowUp":
        return run(view, state.tr.setSelection(lastCellEnd(state)).scrollIntoView());
      case "ArrowRight":
      case "ArrowDown": {
        const after = Selection.findFrom(state.doc.resolve(state.selection.head), 1, true);
        return run(view, after ? state.tr.setSelection(after).scrollIntoView() : null);
      }
      case "Enter":
        return run(view, paragraphAfter(state));
      default:
        return false;
    }
  }
  if (key === "Backspace" || key === "ArrowLeft") {
    const end = tableEndBeforeBlock(state);
    if (end !== null) return run(view, state.tr.setSelection(tableEndSelection(state.doc, end)));
  }
  if (key === "ArrowRight") {
    const end = tableEndAfterLastCell(state);
    if (end !== null) return run(view, state.tr.setSelection(tableEndSelection(state.doc, end)));
  }
  return false;
}

const KEYS = ["Backspace", "Delete", "ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown", "Enter"];

export const qmTableCaret = Extension.create({
  name: "qmTableCaret",
  priority: 1010,
  addKeyboardShortcuts() {
    return Object.fromEntries(KEYS.map((key) => [key, () => handleTableEndKey(this.editor.view, key)]));
  },
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: tableCaretKey,
        props: {
          handleTextInput(view, _from, _to, text) {
            if (view.composing || !atTableEnd(view.state)) return false;
            const { state } = view;
            const at = state.selection.head;
            const marks = state.storedMarks ?? [];
            const paragraph = state.schema.nodes.paragraph!.create(null, state.schema.text(text, marks));
            const tr = state.tr.insert(at, paragraph);
            view.dispatch(tr.setSelection(TextSelection.create(tr.doc, at + 1 + text.length)).scrollIntoView());
            return true;
          },
          handleDOMEvents: {
            compositionstart(view) {
              if (atTableEnd(view.state)) view.dispatch(paragraphAfter(view.state));
              return false;
            },
          },
        },
      }),
    ];
  },
});
