import { EditorState, TextSelection } from "@tiptap/pm/state";
import { Slice } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { tableActionTransaction, tableCellAt } from "../../main/editor/tables/commands.ts";
import { markdownSchema, openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";
import { flattenForCell, tableShapeTransaction } from "../../shared/markdown/table-node.ts";

/** The note as saved after one change and the shape pass that follows it. */
function changed(text: string, change: (state: EditorState) => EditorState["tr"]): string {
  const { session, doc } = openMarkdownSession(text);
  const state = EditorState.create({ doc });
  const next = state.apply(change(state));
  const fix = tableShapeTransaction(state, next);
  return serializeMarkdown(session, (fix ? next.apply(fix) : next).doc).text;
}

function tablePos(state: EditorState): number {
  let found = -1;
  state.doc.descendants((node, pos) => {
    if (found < 0 && node.type.name === "table") found = pos;
    return found < 0;
  });
  return found;
}

function textPos(state: EditorState, needle: string): number {
  let found = -1;
  state.doc.descendants((node, pos) => {
    if (found < 0 && node.isText && node.text!.includes(needle)) found = pos + node.text!.indexOf(needle);
    return found < 0;
  });
  return found;
}

const TABLE = "| A | B |\n| --- | :---: |\n| **a1** | b1 |\n";

describe("the table shape pass", () => {
  it("turns the first column into header cells without bold when the header column is switched on", () => {
    const { doc } = openMarkdownSession("| A | B |\n| --- | --- |\n| **a1** | b1 |\n| a2 | b2 |\n");
    const state = EditorState.create({ doc });
    const pos = tablePos(state);
    expect(doc.nodeAt(pos)!.attrs.headerCol).toBe(false);
    const next = state.apply(state.tr.setNodeMarkup(pos, undefined, { ...doc.nodeAt(pos)!.attrs, headerCol: true }));
    const shaped = next.apply(tableShapeTransaction(state, next)!).doc;
    const cells: [string, string, string[]][] = [];
    shaped.descendants((node) => {
      if (node.type.name === "tableHeader" || node.type.name === "tableCell") {
        const marks = node.firstChild!.firstChild?.marks.map((mark) => mark.type.name) ?? [];
        cells.push([node.textContent, node.type.name, marks]);
      }
    });
    expect(cells).toEqual([
      ["A", "tableHeader", []], ["B", "tableHeader", []],
      ["a1", "tableHeader", []], ["b1", "tableCell", []],
      ["a2", "tableHeader", []], ["b2", "tableCell", []],
    ]);
  });

  it("keeps no line breaks in cells and the column's alignment on every cell", () => {
    const saved = changed(TABLE, (state) => {
      const at = textPos(state, "b1");
      const tr = state.tr.insert(at + 1, markdownSchema.nodes.hardBreak!.create());
      return tr.insertText("x\ny", at + 2);
    });
    expect(saved).toBe("| A | B |\n| --- | :---: |\n| **a1** | b x y1 |\n");
  });

  it("gives a new row the alignment of each column", () => {
    const { doc } = openMarkdownSession(TABLE);
    let state = EditorState.create({ doc });
    state = state.apply(state.tr.setSelection(TextSelection.create(doc, textPos(state, "b1") + 1)));
    const next = state.apply(tableActionTransaction(state, "rowBelow")!);
    const fix = tableShapeTransaction(state, next);
    const aligns: unknown[] = [];
    (fix ? next.apply(fix) : next).doc.descendants((node) => {
      if (node.type.name === "tableCell" || node.type.name === "tableHeader") aligns.push(node.attrs.align);
    });
    expect(aligns).toEqual([null, "center", null, "center", null, "center"]);
  });

  it("does nothing when no table changed", () => {
    const { doc } = openMarkdownSession(`Text\n\n${TABLE}`);
    const state = EditorState.create({ doc });
    const next = state.apply(state.tr.insertText("more ", 1 + doc.child(0).nodeSize));
    expect(tableShapeTransaction(state, next)).toBeNull();
  });

  it("flattens a pasted slice of blocks into one line", () => {
    const { doc } = openMarkdownSession("one\n\n- two\n- **three**\n");
    const flat = flattenForCell(new Slice(doc.content, 0, 0), markdownSchema);
    expect(flat.content.textBetween(0, flat.content.size)).toBe("one two three");
    expect(flat.openStart).toBe(0);
  });
});

describe("table actions on a state", () => {
  const at = (text: string, needle: string) => {
    const { doc } = openMarkdownSession(text);
    const state = EditorState.create({ doc });
    return state.apply(state.tr.setSelection(TextSelection.create(doc, textPos(state, needle) + 1)));
  };

  const withoutHeaderRow = (state: EditorState) => {
    const pos = tablePos(state);
    return state.apply(state.tr.setNodeMarkup(pos, undefined, { ...state.doc.nodeAt(pos)!.attrs, headerRow: false }));
  };

  it.each<[string, string, string, string | null, boolean]>([
    ["rowAbove on the header row", TABLE, "rowAbove", null, false],
    ["deleteRow on the header row", TABLE, "deleteRow", null, false],
    ["deleteRow of the only row, a header row", "| only |\n| --- |\n", "deleteRow", null, false],
    ["deleteRow of the only row without a header row", "| only |\n| --- |\n", "deleteRow", "", true],
    ["deleteCol in a table of one column", "| only |\n| --- |\n| a |\n", "deleteCol", "", false],
  ])("%s", (_name, text, action, result, plain) => {
    const placed = at(text, text === TABLE ? "A" : "only");
    const state = plain ? withoutHeaderRow(placed) : placed;
    const tr = tableActionTransaction(state, action as "rowAbove");
    if (result === null) {
      expect(tr).toBeNull();
    } else {
      expect(tr).not.toBeNull();
      const next = state.apply(tr!);
      expect(next.doc.textContent).toBe(result);
      expect(tableCellAt(next)).toBeNull();
    }
  });

  it("answers false outside tables", () => {
    const state = at("plain text", "plain");
    expect(tableActionTransaction(state, "delete")).toBeNull();
  });
});
