import type { Node as PMNode } from "@tiptap/pm/model";
import { EditorState, NodeSelection, TextSelection, type Selection } from "@tiptap/pm/state";
import { describe, expect, it } from "vitest";
import { openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";
import { followChange } from "../../main/editor/follow-change.ts";

/** The position right after (or, with `before`, right at) the first `text` in the document's text. */
function at(doc: PMNode, text: string, before = false): number {
  let found: number | null = null;
  doc.descendants((node, pos) => {
    if (found !== null) return false;
    if (!node.isText) return true;
    const index = node.text!.indexOf(text);
    if (index >= 0) found = pos + index + (before ? 0 : text.length);
    return false;
  });
  if (found === null) throw new Error(`no ${text}`);
  return found;
}

/** The caret at `where` in `mine`, the note replaced by `theirs`, then "Y" typed: the file's text. */
function typedAfterChange(mine: string, where: { after: string } | { before: string }, theirs: string): string {
  const before = openMarkdownSession(mine).doc;
  const pos = "after" in where ? at(before, where.after) : at(before, where.before, true);
  const opened = openMarkdownSession(theirs);
  const selection = followChange(before, opened.doc, TextSelection.create(before, pos));
  const state = EditorState.create({ doc: opened.doc, selection });
  return serializeMarkdown(opened.session, state.apply(state.tr.insertText("Y")).doc, { granularity: "item" }).text;
}

const NOTE = "# Caret\n\nalpha line\n\nbeta lineX\n";

describe("the caret follows another version of the note", () => {
  const rows: { name: string; mine: string; caret: { after: string } | { before: string }; theirs: string; typed: string }[] = [
    {
      name: "a paragraph put in before the caret's",
      mine: NOTE,
      caret: { after: "lineX" },
      theirs: "# Caret\n\nfrom another device, a longer line\n\nalpha line\n\nbeta lineX\n",
      typed: "# Caret\n\nfrom another device, a longer line\n\nalpha line\n\nbeta lineXY\n",
    },
    {
      name: "a paragraph put in right before the caret's line, caret at its start",
      mine: NOTE,
      caret: { before: "alpha" },
      theirs: "# Caret\n\nnew\n\nalpha line\n\nbeta lineX\n",
      typed: "# Caret\n\nnew\n\nYalpha line\n\nbeta lineX\n",
    },
    {
      name: "a paragraph taken out before the caret's",
      mine: NOTE,
      caret: { after: "beta" },
      theirs: "# Caret\n\nbeta lineX\n",
      typed: "# Caret\n\nbetaY lineX\n",
    },
    {
      name: "words put in earlier on the caret's own line",
      mine: NOTE,
      caret: { after: "lineX" },
      theirs: "# Caret\n\nalpha line\n\nthe beta lineX\n",
      typed: "# Caret\n\nalpha line\n\nthe beta lineXY\n",
    },
    {
      name: "a change after the caret",
      mine: NOTE,
      caret: { after: "alpha" },
      theirs: "# Caret\n\nalpha line\n\nbeta lineX, changed\n\nand more\n",
      typed: "# Caret\n\nalphaY line\n\nbeta lineX, changed\n\nand more\n",
    },
    {
      name: "text put in right at the caret: the caret stays in front of it",
      mine: NOTE,
      caret: { after: "alpha" },
      theirs: "# Caret\n\nalpha, their words, line\n\nbeta lineX\n",
      typed: "# Caret\n\nalphaY, their words, line\n\nbeta lineX\n",
    },
    {
      name: "the caret inside the changed text: it goes to the end of the new text",
      mine: NOTE,
      caret: { after: "alp" },
      theirs: "# Caret\n\nsomething else entirely\n\nbeta lineX\n",
      typed: "# Caret\n\nsomething else entirelyY\n\nbeta lineX\n",
    },
    {
      name: "the caret's paragraph taken out: the caret goes to where it stood",
      mine: NOTE,
      caret: { after: "alp" },
      theirs: "# Caret\n\nbeta lineX\n",
      typed: "# Caret\n\nYbeta lineX\n",
    },
    {
      name: "the whole note rewritten: the caret goes to the end of the new text",
      mine: NOTE,
      caret: { after: "alp" },
      theirs: "# Other\n",
      typed: "# Other\n\nY\n",
    },
    {
      name: "an item put in before the caret's item, which starts alike",
      mine: "- one\n- two\n",
      caret: { before: "two" },
      theirs: "- one\n- tw\n- two\n",
      typed: "- one\n- tw\n- Ytwo\n",
    },
    {
      name: "an item put in before the caret's item, caret at the end of the item before it",
      mine: "- one\n- two\n",
      caret: { after: "one" },
      theirs: "- one\n- new\n- two\n",
      typed: "- oneY\n- new\n- two\n",
    },
    {
      name: "changes before and after the caret's block at once (a definition appended turns text before it into a link)",
      mine: "See [g] here.\n\nbeta lineX\n",
      caret: { after: "lineX" },
      theirs: "See [g] here.\n\nbeta lineX\n\n[g]: https://example.org\n",
      typed: "See [g] here.\n\nbeta lineXY\n\n[g]: https://example.org\n",
    },
    {
      name: "the same text repeated: the caret keeps its place among the copies",
      mine: "a\n\na\n\na\n",
      caret: { after: "a" },
      theirs: "a\n\na\n\na\n\na\n",
      typed: "aY\n\na\n\na\n\na\n",
    },
  ];
  for (const row of rows) {
    it(row.name, () => {
      expect(typedAfterChange(row.mine, row.caret, row.theirs)).toBe(row.typed);
    });
  }

  it("a selected block stays selected when a block is put in right before it; a text range keeps both ends", () => {
    const before = openMarkdownSession("first\n\n<div>box</div>\n\nlast words\n").doc;
    const after = openMarkdownSession("first\n\nnew\n\n<div>box</div>\n\nlast words\n").doc;
    let box = -1;
    before.forEach((node, offset) => {
      if (node.type.name === "rawBlock") box = offset;
    });
    const selected = followChange(before, after, NodeSelection.create(before, box));
    expect(selected).toBeInstanceOf(NodeSelection);
    expect((selected as NodeSelection).node.eq(before.nodeAt(box)!)).toBe(true);

    const range: Selection = followChange(before, after, TextSelection.create(before, at(before, "last", true), at(before, "words")));
    expect(after.textBetween(range.from, range.to)).toBe("last words");
  });
});
