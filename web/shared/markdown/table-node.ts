// What keeps a table storable as a pipe table while it is edited: the shape
// pass (one alignment per column, header cells where the flags say, no line
// breaks in cells), pastes flattened to one line inside cells, and the keys
// that would make a second line in a cell.
import { Fragment, Slice, type Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import { addRow, isInTable, selectedRect, TableMap } from "@tiptap/pm/tables";
import type { EditorView } from "@tiptap/pm/view";

export const tableShapeKey = new PluginKey("qm-table-shape");

type Align = "left" | "center" | "right" | null;

/** The changes that bring one table into shape, added to `tr` (positions do not move: every fix keeps sizes). */
function shapeTable(tr: Transaction, table: PMNode, pos: number): void {
  const { schema } = tr.doc.type;
  const header = schema.nodes.tableHeader!;
  const cell = schema.nodes.tableCell!;
  const bold = schema.marks.bold;
  const map = TableMap.get(table);
  const start = pos + 1;
  const headerRow = table.attrs.headerRow !== false;
  const headerCol = table.attrs.headerCol === true;
  const columnAlign: Align[] = [];
  for (let col = 0; col < map.width; col += 1) {
    columnAlign.push((table.nodeAt(map.map[col]!)?.attrs.align ?? null) as Align);
  }
  const seen = new Set<number>();
  for (let row = 0; row < map.height; row += 1) {
    for (let col = 0; col < map.width; col += 1) {
      const offset = map.map[row * map.width + col]!;
      if (seen.has(offset)) continue;
      seen.add(offset);
      const node = table.nodeAt(offset);
      if (!node) continue;
      const cellPos = start + offset;
      const inHeaderRow = headerRow && row === 0;
      const inHeaderCol = headerCol && col === 0;
      const type = inHeaderRow || inHeaderCol ? header : cell;
      const align = row === 0 ? (node.attrs.align ?? null) : columnAlign[col] ?? null;
      if (node.type !== type || (node.attrs.align ?? null) !== align) {
        tr.setNodeMarkup(cellPos, type, { ...node.attrs, align });
      }
      if (inHeaderCol && !inHeaderRow && bold && node.textContent !== "") {
        tr.removeMark(cellPos + 1, cellPos + node.nodeSize - 1, bold);
      }
      node.descendants((child, childOffset) => {
        const at = cellPos + 1 + childOffset;
        if (child.type.name === "hardBreak") {
          tr.replaceWith(at, at + 1, schema.text(" ", child.marks));
        } else if (child.isText && child.text!.includes("\n")) {
          const text = child.text!;
          for (let index = text.indexOf("\n"); index >= 0; index = text.indexOf("\n", index + 1)) {
            tr.replaceWith(at + index, at + index + 1, schema.text(" ", child.marks));
          }
        }
        return true;
      });
    }
  }
}

/** The shape pass over the tables in the changed range, as one extra transaction when anything changed. */
export function tableShapeTransaction(oldState: EditorState, newState: EditorState): Transaction | null {
  const start = oldState.doc.content.findDiffStart(newState.doc.content);
  if (start === null) return null;
  const end = oldState.doc.content.findDiffEnd(newState.doc.content);
  const size = newState.doc.content.size;
  const from = Math.min(start, size);
  const to = Math.min(Math.max(end ? end.b : size, from) + 1, size);
  const tr = newState.tr;
  newState.doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name !== "table") return true;
    shapeTable(tr, node, pos);
    return false;
  });
  return tr.docChanged ? tr : null;
}

function inlineOf(block: PMNode, parts: PMNode[], schema: PMNode["type"]["schema"]): void {
  if (block.isTextblock) {
    if (parts.length > 0 && block.content.size > 0) parts.push(schema.text(" "));
    block.forEach((child) => parts.push(child));
    return;
  }
  if (block.isInline) {
    parts.push(block);
    return;
  }
  block.forEach((child) => inlineOf(child, parts, schema));
}

/** Inside a cell, whatever is pasted arrives as one line: its blocks joined by spaces. */
export function flattenForCell(slice: Slice, schema: PMNode["type"]["schema"]): Slice {
  let blocks = 0;
  slice.content.forEach((node) => {
    if (!node.isInline) blocks += 1;
  });
  if (blocks === 0) return slice;
  const parts: PMNode[] = [];
  slice.content.forEach((node) => inlineOf(node, parts, schema));
  return new Slice(Fragment.fromArray(parts), 0, 0);
}

export function tableShapePlugin(): Plugin {
  return new Plugin({
    key: tableShapeKey,
    appendTransaction(transactions, oldState, newState) {
      if (!transactions.some((tr) => tr.docChanged)) return null;
      return tableShapeTransaction(oldState, newState);
    },
    props: {
      transformPasted(slice, view) {
        return isInTable(view.state) ? flattenForCell(slice, view.state.schema) : slice;
      },
    },
  });
}

/** Enter in a cell: the cell below in the same column, a new row first on the last row. */
export function enterInTable(view: EditorView): boolean {
  if (view.composing || !isInTable(view.state)) return false;
  const rect = selectedRect(view.state);
  const col = rect.left;
  let tr = view.state.tr;
  let { map, table, tableStart } = rect;
  if (rect.top >= map.height - 1) {
    try {
      tr = addRow(tr, rect, map.height);
    } catch {
      return true;
    }
    table = tr.doc.nodeAt(tableStart - 1)!;
    map = TableMap.get(table);
  }
  const below = Math.min(rect.top + 1, map.height - 1);
  const cellPos = tableStart + map.map[below * map.width + col]!;
  tr.setSelection(Selection.near(tr.doc.resolve(cellPos + 1)) as TextSelection).scrollIntoView();
  view.dispatch(tr);
  return true;
}

/** Shift-Enter and Mod-Enter would make a second line in a cell. */
export function swallowInTable(view: EditorView): boolean {
  return isInTable(view.state);
}
