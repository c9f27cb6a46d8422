// Edits: untouched blocks come back byte for byte; changed blocks are written in the
// user's spelling with only the escapes they need.

import { describe, expect, it } from "vitest";
import { Fragment, Slice, type Node as PMNode } from "@tiptap/pm/model";
import { EditorState, type Transaction } from "@tiptap/pm/state";
import { markdownSchemaOf, openMarkdownSession, serializeMarkdown, type MarkdownSession } from "../../shared/markdown/index.ts";
import { childPos, edit, find, replaceText } from "./harness.ts";

const schema = markdownSchemaOf();

const MIXED = [
  "Intro   line with *stars* and __bold__",
  "",
  "",
  "* * *",
  "",
  "~~~~ js extra",
  "let a = 1;",
  "~~~~",
  "",
  "Setext",
  "------",
  "",
  "+ plus item",
  "+   spaced item",
  "",
  "See [docs][Ref] and <https://example.com> &copy; &#x41;",
  "",
  "<div class=x>",
  "  raw",
  "</div>",
  "",
  "[ref]: https://example.com/docs  'Docs'",
  "",
  "The paragraph to edit.",
  "",
  "| a | b |",
  "|:--|--:|",
  "| 1 | 2 |",
  "",
  "",
].join("\n");

describe("edits keep untouched blocks", () => {
  it("rewrites only the edited paragraph", () => {
    const r = edit(MIXED, replaceText("to edit", "I changed"));
    expect(r.text).toBe(MIXED.replace("The paragraph to edit.", "The paragraph I changed."));
    expect(r.stats.mode).toBe("lossless");
    expect(r.stats.changedSegments).toHaveLength(1);
  });

  it("keeps CRLF endings everywhere, the edited paragraph included", () => {
    const crlf = "# T\r\n\r\nfirst\r\nline\r\n\r\n- a\r\n- b\r\n";
    const r = edit(crlf, (s) => s.tr.insertText("\nmore", s.doc.resolve(childPos(s.doc, 1) + 1 + "first\nline".length).pos));
    expect(r.text).toBe("# T\r\n\r\nfirst\r\nline\r\nmore\r\n\r\n- a\r\n- b\r\n");
  });

  it("writes line feeds when both endings are equally common", () => {
    const mixed = "a\r\n\nb\n\r\nc\n";
    const r = edit(mixed, replaceText("b", "b\nx"));
    // The edited block keeps the gap in front of it as written.
    expect(r.text).toBe("a\r\n\nb\nx\n\r\nc\n");
  });

  it("respells the second of two adjacent lists that share a marker", () => {
    const text = "- a\n- b\n\npara\n\n- c\n  - nested\n- d\n";
    const r = edit(text, (s) => {
      const from = childPos(s.doc, 2);
      return s.tr.delete(from, from + s.doc.child(2).nodeSize);
    });
    expect(r.text).toBe("- a\n- b\n\n* c\n  - nested\n* d\n");
    expect(r.stats.respelled).toBe(1);
  });

  it("leaves two lists alone when their markers already differ", () => {
    const text = "- a\n\npara\n\n* c\n";
    const r = edit(text, (s) => {
      const from = childPos(s.doc, 2);
      return s.tr.delete(from, from + s.doc.child(2).nodeSize);
    });
    expect(r.text).toBe("- a\n\n* c\n");
  });

  it("renumbers the items of a list numbered 8 to 10 when one is put on top", () => {
    const text = "8. eight\n9. nine\n   more nine\n10. ten\n";
    const r = edit(text, (s) => {
      const list = childPos(s.doc, 1);
      const item = schema.nodes.listItem!.create(null, schema.nodes.paragraph!.create(null, schema.text("new")));
      return s.tr.insert(list + 1, item);
    });
    expect(r.text).toBe("8. new\n9. eight\n10. nine\n    more nine\n11. ten\n");
    expect(r.stats.itemLevel).toBe(1);
  });

  it("keeps the other items of a list byte for byte when one item is edited", () => {
    const text = "-   wide item\n-\tsecond\n- third\n";
    const r = edit(text, replaceText("third", "3rd"));
    expect(r.text).toBe("-   wide item\n-\tsecond\n- 3rd\n");
  });

  it("keeps a setext title's own underline when the title changes", () => {
    const text = "My title\n=========\n\nbody\n";
    const r = edit(text, replaceText("My title", "Your title"));
    expect(r.text).toBe("Your title\n=========\n\nbody\n");
  });

  it.each([
    ["2 * 3", "2 * 3"],
    ["*not emphasis*", "*not emphasis\\*"],
    ["a_b_c", "a_b_c"],
    ["1. not a list", "1\\. not a list"],
    ["# not a heading", "\\# not a heading"],
    ["costs $5", "costs $5"],
    ["<b>not html</b>", "\\<b>not html\\</b>"],
  ])("types %j and saves it with only the escapes it needs", (typed, written) => {
    const r = edit("x\n", replaceText("x", typed));
    expect(r.text).toBe(written + "\n");
    const back = openMarkdownSession(r.text).doc;
    expect(back.child(1).textContent).toBe(typed);
  });

  it("ends a note that was empty with one line ending", () => {
    const r = edit("", (s) => s.tr.insertText("hello", childPos(s.doc, 1) + 1));
    expect(r.text).toBe("hello\n");
  });

  it("keeps the whitespace of a note that is still empty", () => {
    const { session, doc } = openMarkdownSession("  \n\n");
    expect(serializeMarkdown(session, doc).text).toBe("  \n\n");
  });

  it("regenerates a block whose link reference was redefined", () => {
    const text = "[a][r]\n\n[r]: /x\n";
    const r = edit(text, (s) => {
      const pos = childPos(s.doc, 2);
      return s.tr.setNodeMarkup(pos, undefined, { kind: "refdef", source: "[r]: /y" });
    });
    // The link still points where it pointed, so it can no longer use the label.
    expect(r.text).toBe("[a](/x)\n\n[r]: /y\n");
    expect(r.stats.changedSegments).toEqual([0, 1]);
  });

  it("keeps a moved block's gap when it still follows the same block, else uses one blank line", () => {
    const text = "# T\n\n\n\nA\n\nB\n\nC\n";
    const r = edit(text, (s) => {
      // Move "C" in front of "A".
      const c = s.doc.child(s.doc.childCount - 1);
      const cPos = childPos(s.doc, s.doc.childCount - 1);
      const aPos = childPos(s.doc, s.doc.childCount - 3);
      return s.tr.delete(cPos, cPos + c.nodeSize).insert(aPos, c);
    });
    expect(r.text).toBe("# T\n\n\n\nC\n\nA\n\nB\n");
  });

  it("saves what cannot be written as Markdown in lossy mode", () => {
    for (const start of ["# Title\n\nok\n", "ok\n"]) {
      const r = edit(start, replaceText("ok", "one\n\ntwo"));
      expect(r.stats.mode).toBe("lossy");
      expect(r.stats.unrepresentable).toEqual([start.startsWith("#") ? 1 : 0]);
      expect(r.text).toContain("one\n\ntwo");
    }
  });
});

// The paragraph inside cell `col` of row `row` of the note's first table: its start and end.
function cell(doc: PMNode, row: number, col: number): { from: number; to: number } {
  let found: { from: number; to: number } | null = null;
  doc.descendants((node, pos) => {
    if (found || node.type.name !== "table") return !found;
    let at = pos + 1;
    for (let r = 0; r < row; r++) at += node.child(r).nodeSize;
    at += 1;
    for (let c = 0; c < col; c++) at += node.child(row).child(c).nodeSize;
    const paragraph = node.child(row).child(col).firstChild!;
    found = { from: at + 2, to: at + 2 + paragraph.content.size };
    return false;
  });
  if (!found) throw new Error("no table");
  return found;
}

describe("a table padded by hand keeps its padding", () => {
  const PADDED = [
    "| Day        | Place      | Note    |",
    "|:-----------|------------|--------:|",
    "| Monday     |            | early   |",
    "| Tuesday    | Harbour    |         |",
    "",
  ].join("\n");
  const row = (...texts: string[]) =>
    schema.nodes.tableRow!.create(null, texts.map((t) => schema.nodes.tableCell!.create(null, schema.nodes.paragraph!.create(null, t ? schema.text(t) : null))));
  const tablePos = (doc: PMNode) => childPos(doc, 1);

  it.each<[string, (s: EditorState) => Transaction, string]>([
    ["text typed into an empty cell", (s) => s.tr.insertText("x", cell(s.doc, 1, 1).from), PADDED.replace("| Monday     |            |", "| Monday     | x           |")],
    ["text typed into an empty header cell", (s) => s.tr.insertText("Who", cell(s.doc, 0, 1).from), PADDED.replace("| Place      |", `| Who${" ".repeat(11)}|`)],
    [
      "two cells typed into at once",
      (s) => s.tr.insertText("y", cell(s.doc, 2, 2).from).insertText("x", cell(s.doc, 1, 1).from),
      PADDED.replace("| Monday     |            |", "| Monday     | x           |").replace("| Harbour    |         |", "| Harbour    | y        |"),
    ],
    ["a cell emptied", (s) => s.tr.delete(cell(s.doc, 1, 2).from, cell(s.doc, 1, 2).to), PADDED.replace("| early   |", "|    |")],
    ["a row added at the end", (s) => s.tr.insert(tablePos(s.doc) + s.doc.child(1).nodeSize - 1, row("Friday", "", "late")), PADDED + "| Friday |  | late |\n"],
    ["a row added in the middle", (s) => s.tr.insert(tablePos(s.doc) + 1 + s.doc.child(1).child(0).nodeSize + s.doc.child(1).child(1).nodeSize, row("Sunday", "Park", "")), PADDED.replace("| Tuesday", "| Sunday | Park |  |\n| Tuesday")],
    ["a row removed", (s) => {
      const from = tablePos(s.doc) + 1 + s.doc.child(1).child(0).nodeSize;
      return s.tr.delete(from, from + s.doc.child(1).child(1).nodeSize);
    }, PADDED.replace("| Monday     |            | early   |\n", "")],
  ])("%s", (name, change, saved) => {
    const r = edit(name.includes("header") ? PADDED.replace("| Place      |", "|            |") : PADDED, change);
    expect(r.text).toBe(saved);
    expect(r.stats.spliced).toBe(1);
  });

  it.each([
    ["CRLF", "| Day     | Note  |\r\n|---------|-------|\r\n| Monday  |       |\r\n", "| Day     | Note  |\r\n|---------|-------|\r\n| Monday  | early      |\r\n"],
    ["no outer pipes", "Day | Note  | Who\n----|-------|----\nMon |       | me\n", "Day | Note  | Who\n----|-------|----\nMon | early      | me\n"],
    ["an escaped pipe in the row", "| Day      | Note  |\n|----------|-------|\n| a \\| b   |       |\n", "| Day      | Note  |\n|----------|-------|\n| a \\| b   | early      |\n"],
  ])("keeps a table with %s", (_name, text, saved) => {
    const r = edit(text, (s) => s.tr.insertText("early", cell(s.doc, 1, 1).from));
    expect(r.text).toBe(saved);
  });

  it("writes a row afresh where its line lacks the cell typed into", () => {
    const text = "| Day    | Note |\n|--------|------|\n| Monday |\n| Sunday    | x |\n";
    const r = edit(text, (s) => s.tr.insertText("early", cell(s.doc, 1, 1).from));
    expect(r.text).toBe("| Day    | Note |\n|--------|------|\n| Monday | early |\n| Sunday    | x |\n");
  });

  it("writes the whole table afresh when its columns change", () => {
    const r = edit(PADDED, (s) => s.tr.setNodeMarkup(cell(s.doc, 0, 1).from - 2, undefined, { align: "center" }));
    expect(r.text).toBe("| Day | Place | Note |\n| :--- | :---: | ---: |\n| Monday |  | early |\n| Tuesday | Harbour |  |\n");
  });
});

describe("an edit inside one block keeps the rest of that block's source", () => {
  // Spellings the document does not record survive a keystroke in the same block.
  it.each([
    ["a lazy continuation line", "- item one\nlazy two\n- item three\n", "two", "twoX"],
    ["escapes nobody needed", "Some \\*not\\* and \\[x] here\n", "here", "here X"],
    ["a table's delimiter row", "| a | b |\n|---|:-:|\n| c | d |\n", "c", "cX"],
    ["trailing spaces on a soft-wrapped line", "first line   \nsecond line\n", "second", "second X"],
    ["a NUL the parser reads as U+FFFD", "a\u0000b\nline two\n", "two", "two X"],
    ["CRLF inside the block", "one\r\ntwo\r\nthree\r\n", "two", "twoX"],
    ["a hard break written with spaces", "one  \ntwo\n", "two", "twoX"],
    ["a deletion next to an escape", "x \\_y\\_ zz\n", "zz", "z"],
    ["a list right under the paragraph, no blank line between", "We packed:\n- a tent\n- two lamps\n\nThen.\n", "packed:", "packed:X"],
    ["a fence right under the paragraph", "Run this:\n```sh\nmake\n```\n", "this:", "this: now:"],
  ])("%s", (_name, text, from, to) => {
    const r = edit(text, replaceText(from, to));
    expect(r.stats.mode).toBe("lossless");
    expect(r.stats.spliced).toBe(1);
    expect(r.text).toBe(text.replace(from, to));
  });

  it("writes the block afresh when the edit cannot be read back in place", () => {
    // A hard break typed at the end is no character of the source: the block is regenerated.
    const r = edit("# T\n\npara\n", (s) => s.tr.insert(childPos(s.doc, 2) - 1, schema.nodes.hardBreak!.create()));
    expect(r.stats.spliced).toBe(0);
    expect(r.text).toBe("# T\n\npara\n");
    // Text that turns into markup where it lands reads back differently, so it is escaped instead.
    const star = edit("a *b* c\n", replaceText("c", "*c"));
    expect(openMarkdownSession(star.text).doc.child(1).textContent).toBe("a b *c");
  });
});

describe("a note nested deeper than the parser reads", () => {
  const deep = `${"> ".repeat(200)}deep text\n`;

  it("keeps its deepest lines as written, in the document and through a save", () => {
    const { session, doc } = openMarkdownSession(deep);
    let raw = "";
    doc.descendants((node) => {
      if (node.type.name === "rawBlock") raw = node.attrs.source as string;
    });
    expect(raw).toContain("deep text");
    expect(serializeMarkdown(session, doc).text).toBe(deep);
  });

  it("loses nothing when text is typed beside the deepest block", () => {
    const { session, doc } = openMarkdownSession(deep);
    let end = 0;
    doc.descendants((node, pos) => {
      if (node.type.name === "rawBlock") end = pos + node.nodeSize;
    });
    const typed = doc.replace(end, end, new Slice(Fragment.from(schema.nodes.paragraph!.create(null, schema.text("X"))), 0, 0));
    const r = serializeMarkdown(session, typed, { granularity: "item" });
    expect(r.text).toContain("deep text");
    expect(r.text).toContain("X");
  });
});

describe("one key changes only itself", () => {
  // The key goes where a person types it: after the text, outside a link that ends there.
  // [block, note, the text the key follows, the source it follows in the file]
  it.each([
    ["a list item whose marker is indented one space", " * [other](https://o.org/x)\n * [more](https://m.org/y)\n", "other", "o.org/x)"],
    ["a list item with three spaces after its marker", "-   [Lambert](https://github.com/l)\n-   [Jake](https://j.org/wf)\n", "Lambert", "github.com/l)"],
    ["a list item's continuation line indented 14 spaces", "- Issues: [a#1](https://e.org/1)\n              [a#2](https://e.org/2)\n- next\n", "a#2", "e.org/2)"],
    ["a list item opening with an escaped bracket", "* \\[[`9cb8eb7`](https://e.org/c/9cb8eb7)] - fix (Ann) [#4995](https://e.org/pull/4995)\n* next\n", "#4995", "pull/4995)"],
    ["the end of a tight list, CRLF", "- [a](https://a.org/a)\r\n- [b](https://b.org/b)\r\n", "b", "b.org/b)"],
    ["the end of a list right under a paragraph", "Rust\n- [cargo cranky](https://c.org/cranky)\n", "cargo cranky", "cranky)"],
    ["a paragraph right under a heading, CRLF", "# Doc\r\n\r\nIntro\r\n\r\n## Credits\r\nWritten by [Ann](https://github.com/ann/definitions).\r\n", ".", "definitions)."],
    ["a code span broken over two lines", "`code\nspan` here\n", "co", "`co"],
    ["a paragraph ending in a link written over two lines", "[link]( /uri\n \"title\" )\n", "link", "\" )"],
    ["a fence whose info string spells the code again", "``` foo\\+bar\nfoo\n```\n", "foo", "bar\nfoo"],
  ])("a key in %s", (_name, text, needle, source) => {
    const r = edit(text, (s) => s.tr.insertText("X", find(s.doc, needle).to));
    const at = text.lastIndexOf(source) + source.length;
    expect(r.text).toBe(text.slice(0, at) + "X" + text.slice(at));
  });

  it("a new item at the end of a tight list, CRLF, joins it with one line ending", () => {
    const text = "- [a](https://a.org/a)\r\n- b\r\n";
    const r = edit(text, (s) => {
      const list = s.doc.child(1);
      return s.tr.insert(childPos(s.doc, 1) + list.nodeSize - 1, schema.nodes.listItem!.create(null, schema.nodes.paragraph!.create(null, schema.text("c"))));
    });
    expect(r.text).toBe(text + "- c\r\n");
  });

  it("an item edited and an item added in one save: the edited item keeps its spelling", () => {
    const text = "-   first\n-   second [a](https://a.org/x)\n";
    const r = edit(text, (s) => {
      const tr = s.tr.insertText("X", find(s.doc, "a").to);
      return tr.insert(childPos(tr.doc, 1) + tr.doc.child(1).nodeSize - 1, schema.nodes.listItem!.create(null, schema.nodes.paragraph!.create(null, schema.text("new"))));
    });
    expect(r.text).toBe("-   first\n-   second [a](https://a.org/x)X\n- new\n");
  });

  it("an empty heading typed into, right under another, stays right under it", () => {
    const r = edit("## \n#\n### ###\n", (s) => {
      let at = 0;
      s.doc.descendants((node, pos) => {
        if (!at && node.type.name === "heading" && node.attrs.level === 1) at = pos + 1;
        return !at;
      });
      return s.tr.insertText("x", at);
    });
    expect(r.text).toBe("## \n# x\n### ###\n");
  });

  it("a key at the start of a code span padded with spaces goes inside the padding", () => {
    const r = edit("`  ``  `\n", (s) => s.tr.insertText("x", childPos(s.doc, 1) + 1));
    expect(r.text).toBe("` x ``  `\n");
  });

  it("a key in an empty item of a loose list keeps the single line ending before it", () => {
    const r = edit("* a\n*\n\n* c\n", (s) => {
      let at = 0;
      s.doc.descendants((node, pos) => {
        if (!at && node.type.name === "paragraph" && node.childCount === 0) at = pos + 1;
        return !at;
      });
      return s.tr.insertText("x", at);
    });
    expect(r.text).toBe("* a\n* x\n\n* c\n");
  });

  // A key typed beside a block, then Backspace: the empty paragraph stays as a blank line, the
  // block after it keeps every byte. [block after the empty paragraph, note with the HTML block before it]
  const WITH_HTML = (after: string) => `first\n\n<div>\nhtml\n</div>\n\n${after}\n`;
  it.each([
    ["a paragraph ending in a space", "Across the network. \n\nEnd"],
    ["a heading with an escape it needs no longer", "## 响应式状态 \\* {#state}"],
    ["a list with a fence right under an item's first line", "- item\n  ```\n  code\n  ```\n\n- next"],
    ["CRLF, a paragraph ending in a space", "Across the network. \r\n\r\nEnd"],
  ])("an empty paragraph before %s", (_name, after) => {
    const text = WITH_HTML(after);
    const crlf = after.includes("\r") ? text.replace(/(?<!\r)\n/g, "\r\n") : text;
    const eol = after.includes("\r") ? "\r\n" : "\n";
    const r = edit(crlf, (s) => s.tr.insert(childPos(s.doc, 3), schema.nodes.paragraph!.create()));
    expect(r.text).toBe(crlf.replace(`</div>${eol}${eol}`, `</div>${eol}${eol}${eol}`));
    // And gone again: the note as written.
    const back = edit(r.text, (s) => s.tr.delete(childPos(s.doc, 3), childPos(s.doc, 4)));
    expect(back.text).toBe(crlf);
  });

  it("an empty paragraph left by a key saved before its Backspace: the block after it keeps its bytes", () => {
    const text = WITH_HTML("Across the network. \n\nEnd");
    const { session, doc } = openMarkdownSession(text);
    const typed = EditorState.create({ doc }).apply(EditorState.create({ doc }).tr.insert(childPos(doc, 3), schema.nodes.paragraph!.create(null, schema.text("X"))));
    expect(serializeMarkdown(session, typed.doc, { granularity: "item" }).text).toBe(text.replace("</div>\n\n", "</div>\n\nX\n\n"));
    const emptied = typed.apply(typed.tr.delete(childPos(typed.doc, 3) + 1, childPos(typed.doc, 3) + 2));
    expect(serializeMarkdown(session, emptied.doc, { granularity: "item" }).text).toBe(text.replace("</div>\n\n", "</div>\n\n\n"));
  });

  // Inside a list item or a quote a blank line reads back as nothing, so the empty paragraph a
  // key and its Backspace leave there is no part of the file: the note is the note again, the
  // gaps between earlier items included. [case, note, the note after the key typed below the
  // HTML block (above it: the key between the paragraph before it and the block)]
  it.each([
    [
      "an item after one ending in a fence",
      "# T\n\n- one\n\n  ```ts\n  a\n  ```\n\n- two\n\n  before\n\n  <div>\n\n  after\n",
      "# T\n\n- one\n\n  ```ts\n  a\n  ```\n\n- two\n\n  before\n\n  <div>\n\n  X\n\n  after\n",
    ],
    [
      "the last item, after one ending in a paragraph",
      "- zero\n\n- one\n\n  para\n\n- two\n\n  <div>\n",
      "- zero\n\n- one\n\n  para\n\n- two\n\n  <div>\n\n  X\n",
    ],
    ["a quote", "> before\n>\n> <div>\n>\n> after\n", "> before\n>\n> <div>\n>\n> X\n>\n> after\n"],
  ])("a key beside an HTML block in %s, then Backspace", (_name, text, keyedBelow) => {
    for (const above of [false, true]) {
      for (const savedBetween of [true, false]) {
        const { session, doc } = openMarkdownSession(text);
        let at = -1;
        doc.descendants((node, pos) => {
          if (node.type.name === "rawBlock") at = above ? pos : pos + node.nodeSize;
          return at < 0;
        });
        const state = EditorState.create({ doc });
        const opened = state.apply(state.tr.insert(at, schema.nodes.paragraph!.create()));
        const typed = opened.apply(opened.tr.insertText("X", at + 1));
        if (savedBetween) {
          const keyed = serializeMarkdown(session, typed.doc, { granularity: "item" });
          if (!above) expect(keyed.text).toBe(keyedBelow);
          expect(keyed.stats.mode).toBe("lossless");
        }
        const emptied = typed.apply(typed.tr.delete(at + 1, at + 2));
        const saved = serializeMarkdown(session, emptied.doc, { granularity: "item" });
        expect(saved.text, `${above ? "above" : "below"} the block, ${savedBetween ? "" : "not "}saved between`).toBe(text);
        expect(saved.stats.mode).toBe("lossless");
      }
    }
  });

  // "x" typed at `at` and deleted again, each saved in the session as the page saves it: the
  // file after the key, the file after its Backspace, and the state the Backspace left.
  function keyAndBackspace(session: MarkdownSession, state: EditorState, at: number) {
    const typed = state.apply(state.tr.insertText("x", at));
    const keyed = serializeMarkdown(session, typed.doc, { granularity: "item" }).text;
    const back = typed.apply(typed.tr.delete(at, at + 1));
    return { keyed, deleted: serializeMarkdown(session, back.doc, { granularity: "item" }).text, state: back };
  }

  // A key at the start or end of the textblock after the title, then Backspace, in one
  // session: the file gains the key (and what an empty block needs before text), then is
  // the note again. [case, note, where, the file after the key]
  it.each([
    ["a tab written as an entity", "&#9;foo\n", "start", "x&#9;foo\n"],
    ["an empty item written with spaces after its marker", "- foo\n-   \n- bar\n", "second", "- foo\n- x  \n- bar\n"],
    ["an empty item alone", "* a\n*\n* c\n", "second", "* a\n* x\n* c\n"],
    ["a quote of blank lines", ">\n>  \n> \n", "start", ">\n>  \n> x\n"],
    ["a fence never closed", "```\n", "start", "```\nx\n"],
    ["a fence never closed inside a quote", "> ```\nfoo\n```\n", "start", "> ```\n> x\nfoo\n```\n"],
    ["an item's empty paragraph before the quote it opens with", "> 1. > Blockquote\ncontinued here.\n", "start", "> 1. x\n>    > Blockquote\ncontinued here.\n"],
    ["an empty heading with a closing sequence", "### ###\n", "start", "### x ###\n"],
    // Blank lines holding spaces stay, the key on the one it was typed into.
    ["the second of two blank lines, one of spaces", "\n    \n    foo\n", "second", "\nx\n    \n    foo\n"],
    ["a blank line of spaces between two blocks", "aaa\n  \n\n# aaa\n", "second", "aaa\n  \nx\n\n# aaa\n"],
    // Written as typed, the key would leave the delimiters no emphasis: one escape keeps it.
    ["a delimiter run longer than its closer", "**foo*\n", "start", "x\\**foo*\n"],
    ["a delimiter run after its closer", "_foo____\n", "end", "_foo_\\___x\n"],
  ])("a key into %s", (_name, text, where, typed) => {
    const { session, doc } = openMarkdownSession(text);
    const blocks: { start: number; end: number }[] = [];
    doc.descendants((node, pos) => {
      if (node.isTextblock && node.type.name !== "title") blocks.push({ start: pos + 1, end: pos + node.nodeSize - 1 });
      return true;
    });
    const at = where === "second" ? blocks[1]!.start : blocks[0]![where as "start" | "end"];
    const saved = keyAndBackspace(session, EditorState.create({ doc }), at);
    expect(saved.keyed).toBe(typed);
    expect(saved.deleted).toBe(text);
  });

  // `- x` would take the indented block into the item: the item's content starts past it.
  it.each([
    ["a paragraph", "-\n\n  foo\n", "-  x\n\n  foo\n"],
    ["a paragraph after a numbered item", "1.\n\n   foo\n", "1.  x\n\n   foo\n"],
    ["an indented code block", "-\n\n    foo\n", "-    x\n\n    foo\n"],
  ])("an empty item before %s indented but outside it: the key keeps it out", (_name, text, typed) => {
    const { session, doc } = openMarkdownSession(text);
    const saved = keyAndBackspace(session, EditorState.create({ doc }), childPos(doc, 1) + 3);
    expect(saved.keyed).toBe(typed);
    expect(saved.deleted).toBe(text);
  });

  it("the same text typed into two blocks in turn: each keeps its own spelling", () => {
    const text = "   Foo\n---\n\n  Foo\n-----\n";
    const { session, doc } = openMarkdownSession(text);
    let state = EditorState.create({ doc });
    for (const [index, typed] of [
      [1, "   xFoo\n---\n\n  Foo\n-----\n"],
      [2, "   Foo\n---\n\n  xFoo\n-----\n"],
    ] as const) {
      const saved = keyAndBackspace(session, state, childPos(state.doc, index) + 1);
      expect(saved.keyed).toBe(typed);
      expect(saved.deleted).toBe(text);
      state = saved.state;
    }
  });

  it("an empty paragraph before a note's first block, a line ending before it", () => {
    const text = "Across the network. \n\nEnd\n";
    const r = edit(text, (s) => s.tr.insert(childPos(s.doc, 1), schema.nodes.paragraph!.create()));
    expect(r.text).toBe("\n" + text);
  });
});
