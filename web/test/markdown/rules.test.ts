// Small tables over the parser's and serialiser's rules.

import { describe, expect, it } from "vitest";
import type { Node as PMNode } from "@tiptap/pm/model";
import {
  canonicalMarkdown,
  collectReferences,
  definitionInUse,
  frontMatterLength,
  looksLikeMarkdown,
  markdownSchemaOf,
  markdownTitleText,
  normalizeLinkTarget,
  openMarkdownSession,
  parseMarkdown,
  selectionMarkdown,
  serializeDocument,
  splitFrontMatter,
  titleLine,
} from "../../shared/markdown/index.ts";
import { escapeLine } from "../../shared/markdown/serialize.ts";

const schema = markdownSchemaOf();
const first = (md: string) => parseMarkdown(md).doc.firstChild!;
const serialize = (doc: PMNode, escape: "all" | "none" = "all") => serializeDocument(doc, { escape }).text;
const docOf = (...blocks: PMNode[]) => schema.topNodeType.create(null, blocks);
const p = (text?: string) => schema.nodes.paragraph!.create(null, text ? schema.text(text) : null);

describe("parsing", () => {
  it("reads list numbers, starts and task boxes", () => {
    const ol = first("1. a\n2. b\n");
    expect(ol.attrs.start).toBe(1);
    expect([ol.child(0).attrs.num, ol.child(1).attrs.num]).toEqual(["1", "2"]);
    expect(first("0. zero\n").attrs.start).toBe(1);
    const tasks = first("- [ ] a\n- [x] b\n");
    expect(tasks.type.name).toBe("taskList");
    expect([tasks.child(0).attrs.checked, tasks.child(1).attrs.checked]).toEqual([false, true]);
    const mixed = first("- [ ] a\n- b\n");
    expect(mixed.type.name).toBe("bulletList");
    expect(mixed.child(0).textContent).toBe("[ ] a");
  });

  it.each([
    ["- a\n- b\n", true],
    ["- a\n\n- b\n", false],
    // The first item begins with a block other than a paragraph: a later item decides.
    ["- <div>\n- foo\n", true],
    ["- # Foo\n- Bar\n  ---\n  baz\n", true],
    ["1. # Foo\n\n2. bar\n", false],
  ])("reads whether %j is tight", (md, tight) => {
    expect(first(md).attrs.tight).toBe(tight);
  });

  it("keeps spellings as hints and constructs it cannot show as source", () => {
    expect(first("* * *\n").attrs.markup).toBe("* * *");
    // A rule that opens a list item or a quote, its markers not part of it.
    expect(first("- * * *\n").firstChild!.lastChild!.attrs.markup).toBe("* * *");
    expect(first("> 1. _ _ _\n").firstChild!.firstChild!.lastChild!.attrs.markup).toBe("_ _ _");
    expect(first("&amp;").firstChild!.toJSON()).toEqual({ type: "rawInline", attrs: { kind: "entity", source: "&amp;" } });
    expect(first("&#32;x").textContent).toBe(" x");
    expect(first("<u>a</u>").firstChild!.marks.map((m) => m.type.name)).toEqual(["underline"]);
    expect(first("<u></u>").firstChild!.attrs).toEqual({ kind: "html", source: "<u>" });
    expect(first("a <u>").lastChild!.type.name).toBe("rawInline");
    expect(first("$5 and $6").textContent).toBe("$5 and $6");
    expect(first("$x$").firstChild!.attrs).toEqual({ kind: "math", source: "$x$" });
    expect(first("$$\nno closing\n").type.name).toBe("paragraph");
    const fence = first("~~~~ js  extra\nx\n~~~~\n");
    expect([fence.attrs.markup, fence.attrs.info, fence.attrs.language]).toEqual(["~~~~", " js  extra", "js"]);
    const link = first('[a][Ref]\n\n[ref]: <https://x.test> (T)').firstChild!.marks[0]!;
    expect([link.attrs.refStyle, link.attrs.refLabel, link.attrs.href, link.attrs.title]).toEqual(["full", "Ref", "https://x.test", "T"]);
    const inline = first("[a](<b c> 'T')").firstChild!.marks[0]!;
    expect([inline.attrs.destStyle, inline.attrs.titleStyle]).toEqual(["angle", "'"]);
  });

  it("keeps a table wider than its header as one raw block", () => {
    const text = "| a | b |\n|---|---|\n| 1 | 2 |\n| 1 | 2 | 3 |";
    expect(first(text + "\n").toJSON()).toEqual({ type: "rawBlock", attrs: { kind: "table", source: text } });
    expect(first("| a \\| b |\n|---|\n| x \\| y |\n").type.name).toBe("table");
  });

  it("normalises table headers", () => {
    const headless = first("|  |  |\n|---|---|\n| a | b |\n");
    expect(headless.attrs.headerRow).toBe(false);
    expect(headless.childCount).toBe(1);
    const column = first("| h | x |\n|---|---|\n| **A** | 1 |\n| **B** | 2 |\n");
    expect(column.attrs.headerCol).toBe(true);
    expect(column.child(1).child(0).type.name).toBe("tableHeader");
    expect(column.child(1).child(0).firstChild!.firstChild!.marks).toEqual([]);
  });

  // A block's inline content is read as its nodes are built; the task-box pass reads a
  // list item's earlier, and must see it after the same passes (a soft break included).
  const shape = (node: PMNode): string =>
    node.isText
      ? node.text! + node.marks.map((m) => `[${m.type.name}]`).join("")
      : `${node.type.name}${node.childCount ? `(${node.content.content.map(shape).join(",")})` : ""}`;
  it.each([
    ["- [ ] \nfoo\n", "taskList(taskItem(paragraph(foo)))"],
    ["- [x] *a* \\\nb\n- c\n", "bulletList(listItem(paragraph([x] ,a[italic], ,hardBreak,b)),listItem(paragraph(c)))"],
    ["| x | y |\n|---|---|\n| 1 |  |\n", "table(tableRow(tableHeader(paragraph(x)),tableHeader(paragraph(y))),tableRow(tableCell(paragraph(1)),tableCell(paragraph)))"],
    ["see https://a.b/c and http\\://x.y\n", "paragraph(see ,https://a.b/c[link], and http://x.y)"],
  ])("reads %j as %s", (md, expected) => {
    const out: string[] = [];
    parseMarkdown(md).doc.forEach((c) => out.push(shape(c)));
    expect(out.join(" ")).toBe(expected);
  });

  it("turns extra blank lines into empty paragraphs", () => {
    const names = (md: string, after = false) => {
      const out: string[] = [];
      parseMarkdown(md, { afterFrontMatter: after }).doc.forEach((c) => out.push(c.childCount ? c.textContent : "∅"));
      return out;
    };
    expect(names("a\n\n\nb\n")).toEqual(["a", "∅", "b"]);
    expect(names("\n\nb\n")).toEqual(["∅", "∅", "b"]);
    expect(names("\n\nb\n", true)).toEqual(["∅", "b"]);
  });

  it("makes a first level-1 heading the title line", () => {
    const setext = openMarkdownSession("Title\n===\n\nbody\n").doc.firstChild!;
    expect([setext.type.name, setext.textContent, setext.attrs.markup]).toEqual(["title", "Title", "="]);
    const other = openMarkdownSession("## Intro\n").doc;
    expect([other.firstChild!.type.name, other.firstChild!.textContent, other.child(1).type.name]).toEqual(["title", "", "heading"]);
    expect(markdownTitleText("# A *b* `c`\n\ntext")).toBe("A b c");
    expect(markdownTitleText("  \n")).toBe("");
  });
});

describe("front matter", () => {
  it.each([
    ["---\na: 1\n---\nbody", 13],
    ["\uFEFF---\r\na: 1\r\n...\r\nbody", 16],
    ["---  \n---\nx", 10],
    ["---\na: 1\n---", 12],
    ["---\n# not a key\n---\n", 0],
    ["---\nno colon here\n---\n", 0],
    ["---\na: 1\nno end\n", 0],
    ["---", 0],
    ["x\n---\na: 1\n---\n", 0],
    ["---\na: 1\n", 0],
    ["---\na: 1\n... \nbody", 14],
    ["---\n---\nbody", 8],
    ["---\n\n---\n", 0],
    ["---\n- a: b\n---\n", 0],
    ["---\n a: b\n---\n", 0],
    ["---\n\u3000a: b\n---\n", 0],
    ["---\na:b\n---\n", 0],
    ["---\ntitle:\n---\nbody", 15],
    ["--- \r\nk: v\r\n---\r\nbody", 17],
    ["---\n", 0],
    // A line separator is text inside a line, as the native reader takes it.
    ["---\nk\u2028x: v\n---\nbody", 15],
  ])("%j", (text, length) => {
    expect(frontMatterLength(text)).toBe(length);
  });

  it("splits with the byte-order mark set aside", () => {
    expect(splitFrontMatter("\uFEFF---\na: 1\n---\nbody")).toEqual(["---\na: 1\n---\n", "body"]);
  });
});

describe("normalizeLinkTarget", () => {
  it.each([
    ["example.com", "https://example.com"],
    ["  www.notes.md ", "https://www.notes.md"],
    ["notes.md", null],
    ["report.PDF", null],
    ["192.168.0.1:8080/x", "http://192.168.0.1:8080/x"],
    ["192.168.0.300", null],
    ["has space.com", null],
    ["me@example.com", "mailto:me@example.com"],
    ["HTTPS://Example.com/a b", "HTTPS://Example.com/a b"],
    ["mailto:x", "mailto:x"],
    ["例子.中国", "https://例子.中国"],
    ["xn--fsq.xn--0zwm56d", "https://xn--fsq.xn--0zwm56d"],
    ["javascript:alert(1)", null],
    ["", null],
  ])("%j", (input, expected) => {
    expect(normalizeLinkTarget(input)).toBe(expected);
  });
});

describe("looksLikeMarkdown", () => {
  it.each([
    ["# Heading", true],
    ["   - item", true],
    ["12) item", true],
    ["> quote", true],
    ["~~~", true],
    ["| a | b |", true],
    ["<div>", true],
    ["a **bold** word", true],
    ["see [x](http://a)", true],
    ["an *emphasis* here.", true],
    ["plain text, nothing else", false],
    ["2 * 3 * 4", false],
    ["#hashtag", false],
    ["a < b", false],
  ])("%j", (text, expected) => {
    expect(looksLikeMarkdown(text)).toBe(expected);
  });
});

describe("escaper", () => {
  it.each([
    ["  lead", { startOfLine: true }, "&#32;&#32;lead"],
    ["\tx", { startOfLine: true }, "&#9;x"],
    ["+ a", { startOfLine: true }, "\\+ a"],
    ["+a", { startOfLine: true }, "+a"],
    ["- a", { startOfLine: true }, "\\- a"],
    ["> a", { startOfLine: true }, "\\> a"],
    ["### a", { startOfLine: true }, "\\### a"],
    ["#tag", { startOfLine: true }, "#tag"],
    ["12. a", { startOfLine: true }, "12\\. a"],
    ["===", { startOfLine: true }, "\\==="],
    ["- a", { startOfLine: false }, "- a"],
    ["a_b _c_ \\ `x` [y] ~z $", { startOfLine: false }, "a_b \\_c\\_ \\\\ \\`x\\` \\[y\\] \\~z \\$"],
    ["a <b and a < b", { startOfLine: false }, "a \\<b and a < b"],
    ["&amp; & &#12; &x", { startOfLine: false }, "\\&amp; & \\&#12; &x"],
    ["see https://x.test/a and //not", { startOfLine: false }, "see https\\://x.test/a and //not"],
    [" title #", { startOfLine: false, startOfHeading: true, endOfHeading: true }, "&#32;title \\#"],
    ["C#", { startOfLine: false, endOfHeading: true }, "C#"],
  ])("%j", (line, flags, expected) => {
    expect(escapeLine(line, flags)).toBe(expected);
  });
});

describe("serialisation", () => {
  const list = (type: string, markup: string | null, ...items: string[]) =>
    schema.nodes[type]!.create(
      { markup },
      items.map((t) => schema.nodes.listItem!.create(null, p(t))),
    );

  it.each([
    ["a paragraph, an empty one and another", () => docOf(p("a"), p(), p("b")), "a\n\n\nb"],
    ["a setext heading sized by code points", () => docOf(schema.nodes.heading!.create({ level: 2, markup: "-" }, schema.text("Intro"))), "Intro\n-----"],
    ["a short setext heading", () => docOf(schema.nodes.heading!.create({ level: 1, markup: "=" }, schema.text("Go"))), "Go\n==="],
    ["a code block holding a fence", () => docOf(schema.nodes.codeBlock!.create({ markup: "```" }, schema.text("```\nx"))), "````\n```\nx\n````"],
    ["a tilde fence", () => docOf(schema.nodes.codeBlock!.create({ markup: "~~~~", info: "js x", language: "js" }, schema.text("y"))), "~~~~js x\ny\n~~~~"],
    ["a code block ending in a blank line", () => docOf(schema.nodes.codeBlock!.create({ markup: "```" }, schema.text("a\n"))), "```\na\n\n```"],
    ["an empty code block", () => docOf(schema.nodes.codeBlock!.create({ markup: "```" })), "```\n```"],
    ["an empty code block with a language, in a quote", () => docOf(schema.nodes.blockquote!.create(null, schema.nodes.codeBlock!.create({ language: "sh" }))), "> ```sh\n> ```"],
    ["an empty code block once indented", () => docOf(schema.nodes.codeBlock!.create({ markup: "" })), "```\n```"],
    ["a code block holding one empty line", () => docOf(schema.nodes.codeBlock!.create({ markup: "```" }, schema.text("\n"))), "```\n\n\n```"],
    ["an indented code block", () => docOf(schema.nodes.codeBlock!.create({ markup: "" }, schema.text("x\n\ny"))), "    x\n\n    y"],
    ["two adjacent lists with one marker", () => docOf(list("bulletList", "-", "a"), list("bulletList", "-", "b")), "- a\n\n* b"],
    ["ordered items numbered alike", () => {
      const items = ["a", "b", "c"].map((t) => schema.nodes.listItem!.create({ num: "1" }, p(t)));
      return docOf(schema.nodes.orderedList!.create({ start: 1, markup: "." }, items));
    }, "1. a\n1. b\n1. c"],
    ["a leading zero kept on the first item", () => {
      const items = ["a", "b"].map((t, i) => schema.nodes.listItem!.create({ num: i ? null : "01" }, p(t)));
      return docOf(schema.nodes.orderedList!.create({ start: 1, markup: ")" }, items));
    }, "01) a\n2) b"],
    ["trailing hard breaks", () => docOf(schema.nodes.paragraph!.create(null, [schema.text("a"), schema.nodes.hardBreak!.create(), schema.nodes.hardBreak!.create()])), "a"],
    ["a bare link before a full stop", () => {
      const link = schema.marks.link!.create({ href: "https://a.test" });
      return docOf(schema.nodes.paragraph!.create(null, [schema.text("https://a.test", [link]), schema.text(". end")]));
    }, "https://a.test. end"],
    ["an autolink before a letter", () => {
      const link = schema.marks.link!.create({ href: "https://a.test" });
      return docOf(schema.nodes.paragraph!.create(null, [schema.text("https://a.test", [link]), schema.text("x")]));
    }, "<https://a.test>x"],
    ["a table with a header column and no header row", () => {
      const cell = (t: string, header = false) => schema.nodes[header ? "tableHeader" : "tableCell"]!.create(null, p(t));
      const row = (...cells: PMNode[]) => schema.nodes.tableRow!.create(null, cells);
      return docOf(schema.nodes.table!.create({ headerRow: false, headerCol: true }, [row(cell("A", true), cell("1")), row(cell("B", true), cell("2"))]));
    }, "|  |  |\n| --- | --- |\n| **A** | 1 |\n| **B** | 2 |"],
  ])("%s", (_name, build, expected) => {
    expect(serialize(build())).toBe(expected);
  });

  it("escapes a line that starts like a list only when that site is applied", () => {
    const doc = docOf(schema.nodes.paragraph!.create(null, schema.text("x\n1. y $5 a_b_c")));
    expect(serialize(doc, "all")).toBe("x\n1\\. y \\$5 a_b_c");
    expect(serialize(doc, "none")).toBe("x\n1. y $5 a_b_c");
  });

  it("writes canonical Markdown without the user's spellings", () => {
    expect(canonicalMarkdown(parseMarkdown("Head\n---\n\n+ a\n\n__b__ _c_\n\n***\n").doc)).toBe("## Head\n\n- a\n\n**b** *c*\n\n---");
  });

  it("spells a title line", () => {
    expect(titleLine("  My\nnote  ")).toBe("# My note");
    expect(titleLine("# not twice")).toBe("# # not twice");
    expect(titleLine(" \n ")).toBe("");
  });
});

describe("references", () => {
  const positions = (doc: PMNode) => {
    const out: number[] = [];
    doc.forEach((n, pos) => {
      if (n.type.name === "rawBlock") out.push(pos);
    });
    return out;
  };

  it("collects definitions and tells which still serve a link", () => {
    const doc = parseMarkdown("[a][one] ![p][two]\n\n[one]: /1\n\n[two]: /2 'T'\n\n[three]: /3\n\n[one]: /other\n").doc;
    expect([...collectReferences(doc)]).toEqual([
      ["ONE", { href: "/1", title: null }],
      ["TWO", { href: "/2", title: "T" }],
      ["THREE", { href: "/3", title: null }],
    ]);
    const [one, two, three, again] = positions(doc);
    expect(definitionInUse(doc, one!)).toBe(false); // "one" is also defined further down
    expect(definitionInUse(doc, two!)).toBe(true);
    expect(definitionInUse(doc, three!)).toBe(false);
    expect(definitionInUse(doc, again!)).toBe(false);
  });

  it("copies a selection as canonical Markdown with the note's references", () => {
    const doc = parseMarkdown("__keep__ [a][r] tail\n\n[r]: /x\n").doc;
    expect(selectionMarkdown(doc, 1, doc.firstChild!.nodeSize - 1)).toBe("**keep** [a](/x) tail");
  });
});
