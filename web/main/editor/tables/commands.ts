// Inserting and changing tables: the commands behind the format bar, the
// Format menu and the table grips. Each answers whether it did something.
import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { Selection, TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import {
  addColumn, addColumnAfter, addColumnBefore, addRow, addRowAfter, addRowBefore, deleteColumn, deleteRow, isInTable,
  selectedRect, TableMap,
} from "@tiptap/pm/tables";

export type TableAction =
  | "rowAbove" | "rowBelow" | "colLeft" | "colRight" | "deleteRow" | "deleteCol"
  | "alignLeft" | "alignCenter" | "alignRight" | "delete";

export const TABLE_ACTIONS: readonly TableAction[] = [
  "rowAbove", "rowBelow", "colLeft", "colRight", "deleteRow", "deleteCol", "alignLeft", "alignCenter", "alignRight", "delete",
];

export interface TableCell {
  row: number;
  col: number;
  map: TableMap;
  table: { node: PMNode; pos: number; start: number };
}

type Rect = Parameters<typeof addRow>[1];

export function inTitleLine(state: EditorState): boolean {
  return state.selection.$from.parent.type.name === "title";
}

export function usable(editor: Editor | null | undefined): editor is Editor {
  return Boolean(editor) && !editor!.isDestroyed && editor!.isEditable;
}

/** The caret's (or cell selection's) cell with the table around it, or null outside tables. */
export function tableCellAt(state: EditorState): TableCell | null {
  if (!isInTable(state)) return null;
  try {
    const rect = selectedRect(state);
    return {
      row: rect.top,
      col: rect.left,
      map: rect.map,
      table: { node: rect.table, pos: rect.tableStart - 1, start: rect.tableStart },
    };
  } catch {
    return null;
  }
}

export function columnAlign(state: EditorState): "left" | "center" | "right" | null {
  const cell = tableCellAt(state);
  if (!cell) return null;
  return (cell.table.node.nodeAt(cell.map.map[cell.col]!)?.attrs.align ?? null) as "left" | "center" | "right" | null;
}

function isHeaderRow(cell: TableCell): boolean {
  return cell.row === 0 && cell.table.node.attrs.headerRow !== false;
}

/** Which table actions apply at the caret: all but "rowAbove" and "deleteRow" on the header row. */
export function canTable(state: EditorState): Record<TableAction, boolean> {
  const cell = tableCellAt(state);
  const inside = cell !== null && !inTitleLine(state);
  const result = {} as Record<TableAction, boolean>;
  for (const action of TABLE_ACTIONS) result[action] = inside;
  if (cell && isHeaderRow(cell)) {
    result.rowAbove = false;
    result.deleteRow = false;
  }
  return result;
}

function inCodeBlock(state: EditorState): boolean {
  const { $from } = state.selection;
  for (let depth = $from.depth; depth >= 0; depth -= 1) {
    if ($from.node(depth).type.name === "codeBlock") return true;
  }
  return false;
}

export function canInsertTable(state: EditorState): boolean {
  return !isInTable(state) && !inCodeBlock(state);
}

function newTable(state: EditorState): PMNode {
  const { schema } = state;
  const paragraph = () => schema.nodes.paragraph!.create();
  const row = (type: "tableHeader" | "tableCell") =>
    schema.nodes.tableRow!.create(null, [0, 1, 2].map(() => schema.nodes[type]!.create(null, paragraph())));
  return schema.nodes.table!.create({ headerRow: true, headerCol: false }, [row("tableHeader"), row("tableCell"), row("tableCell")]);
}

/** A 3 by 3 table with a header row, replacing an empty paragraph or after the caret's block; caret in its first cell. */
export function insertTableTransaction(state: EditorState): Transaction | null {
  if (!canInsertTable(state)) return null;
  const { $from, to } = state.selection;
  const table = newTable(state);
  const tr = state.tr;
  let at: number;
  const parent = $from.parent;
  if (parent.isTextblock && $from.depth > 0) {
    const before = $from.before();
    if (parent.type.name === "paragraph" && parent.content.size === 0) {
      tr.replaceWith(before, $from.after(), table);
      at = before;
    } else {
      at = $from.after();
      tr.insert(at, table);
    }
  } else {
    at = to;
    tr.insert(at, table);
  }
  if (!tr.docChanged) return null;
  const tablePos = tr.doc.resolve(at).nodeAfter?.type.name === "table" ? at : tr.mapping.map(at, -1);
  const inserted = tr.doc.nodeAt(tablePos);
  if (!inserted || inserted.type.name !== "table") return null;
  const $end = tr.doc.resolve(tablePos + inserted.nodeSize);
  if ($end.index() === $end.parent.childCount) tr.insert($end.pos, state.schema.nodes.paragraph!.create());
  tr.setSelection(TextSelection.near(tr.doc.resolve(tablePos + 4))).scrollIntoView();
  return tr;
}

export function insertTable(editor: Editor): boolean {
  if (!usable(editor)) return false;
  const tr = insertTableTransaction(editor.state);
  if (!tr) return false;
  editor.view.dispatch(tr);
  return true;
}

/** Removes the table at `pos`, leaving an empty paragraph when it was its parent's only child; caret right after. */
export function deleteTableAt(tr: Transaction, pos: number): Transaction {
  const table = tr.doc.nodeAt(pos);
  if (!table) return tr;
  const $pos = tr.doc.resolve(pos);
  if ($pos.parent.childCount === 1) {
    tr.replaceWith(pos, pos + table.nodeSize, tr.doc.type.schema.nodes.paragraph!.create());
    tr.setSelection(TextSelection.near(tr.doc.resolve(pos + 1)));
  } else {
    tr.delete(pos, pos + table.nodeSize);
    tr.setSelection(Selection.near(tr.doc.resolve(Math.min(pos, tr.doc.content.size)), 1));
  }
  return tr.scrollIntoView();
}

function setColumnAlign(state: EditorState, cell: TableCell, align: "left" | "center" | "right"): Transaction {
  const current = cell.table.node.nodeAt(cell.map.map[cell.col]!)?.attrs.align ?? null;
  const next = current === align ? null : align;
  const tr = state.tr;
  for (let row = 0; row < cell.map.height; row += 1) {
    const offset = cell.map.map[row * cell.map.width + cell.col]!;
    const node = cell.table.node.nodeAt(offset);
    if (node) tr.setNodeMarkup(cell.table.start + offset, undefined, { ...node.attrs, align: next });
  }
  return tr;
}

export function tableActionTransaction(state: EditorState, action: TableAction): Transaction | null {
  if (inTitleLine(state)) return null;
  const cell = tableCellAt(state);
  if (!cell) return null;
  let result: Transaction | null = null;
  const capture = (tr: Transaction) => {
    result = tr;
  };
  switch (action) {
    case "rowAbove":
      if (!isHeaderRow(cell)) addRowBefore(state, capture);
      break;
    case "rowBelow":
      addRowAfter(state, capture);
      break;
    case "colLeft":
      addColumnBefore(state, capture);
      break;
    case "colRight":
      addColumnAfter(state, capture);
      break;
    case "deleteRow":
      if (isHeaderRow(cell)) break;
      if (cell.map.height === 1) result = deleteTableAt(state.tr, cell.table.pos);
      else deleteRow(state, capture);
      break;
    case "deleteCol":
      if (cell.map.width === 1) result = deleteTableAt(state.tr, cell.table.pos);
      else deleteColumn(state, capture);
      break;
    case "alignLeft":
    case "alignCenter":
    case "alignRight":
      result = setColumnAlign(state, cell, action === "alignLeft" ? "left" : action === "alignCenter" ? "center" : "right");
      break;
    case "delete":
      result = deleteTableAt(state.tr, cell.table.pos);
      break;
  }
  return result;
}

function runTransaction(editor: Editor, make: (state: EditorState) => Transaction | null): boolean {
  if (!usable(editor)) return false;
  let tr: Transaction | null;
  try {
    tr = make(editor.state);
  } catch (error) {
    console.error("[table] command failed", error);
    return false;
  }
  if (!tr || !tr.docChanged) return false;
  editor.view.dispatch(tr);
  return true;
}

export function tableAction(editor: Editor, action: TableAction): boolean {
  return runTransaction(editor, (state) => tableActionTransaction(state, action));
}

export function toggleTableHeader(editor: Editor, kind: "row" | "col"): boolean {
  return runTransaction(editor, (state) => {
    if (inTitleLine(state)) return null;
    const cell = tableCellAt(state);
    if (!cell) return null;
    const name = kind === "row" ? "headerRow" : "headerCol";
    const current = kind === "row" ? cell.table.node.attrs.headerRow !== false : cell.table.node.attrs.headerCol === true;
    return state.tr.setNodeMarkup(cell.table.pos, undefined, { ...cell.table.node.attrs, [name]: !current });
  });
}

/** Appends a row or a column to the table at `tablePos` and puts the caret into its first cell. */
export function addTableLine(editor: Editor, tablePos: number, kind: "row" | "col"): boolean {
  return runTransaction(editor, (state) => {
    const table = state.doc.nodeAt(tablePos);
    if (!table || table.type.name !== "table") return null;
    const map = TableMap.get(table);
    const rect: Rect = { left: 0, top: 0, right: map.width, bottom: map.height, map, tableStart: tablePos + 1, table };
    const tr = kind === "row" ? addRow(state.tr, rect, map.height) : addColumn(state.tr, rect, map.width);
    const grown = tr.doc.nodeAt(tablePos)!;
    const after = TableMap.get(grown);
    const index = kind === "row" ? (after.height - 1) * after.width : after.width - 1;
    return tr.setSelection(TextSelection.near(tr.doc.resolve(tablePos + 1 + after.map[index]! + 1))).scrollIntoView();
  });
}
