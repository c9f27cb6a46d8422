// @vitest-environment jsdom
// Keys at and inside links in the editor built from the shared extension list, saved through
// the note's session: text typed at a link's end stays beside it, a link written as its
// address keeps its spelling with the address following its text, and the file gains only
// what was typed. (The typing table runs the common cases with real keys in both engines.)

import { afterEach, describe, expect, it } from "vitest";
import { Editor } from "@tiptap/core";
import { editorExtensions, openMarkdownSession, parseMarkdown, serializeDocument, serializeMarkdown } from "../../shared/markdown/index.ts";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

type Doc = Editor["state"]["doc"];
const BACKSPACE = "\b";

/** Opens `md`, puts the caret at `at` and presses each key of `keys` ("\b" is Backspace); the saved text. */
function typed(md: string, at: (doc: Doc) => number, keys: string): string {
  const { session, doc } = openMarkdownSession(md);
  editor = new Editor({ extensions: editorExtensions, content: doc.toJSON() });
  const ed = editor;
  ed.commands.setTextSelection(at(ed.state.doc));
  for (const key of keys) {
    const { from, to } = ed.state.selection;
    if (key === BACKSPACE) {
      // What the engine's own deletion reads back as: the character before the caret goes.
      ed.view.dispatch(ed.state.tr.delete(from - 1, from));
      continue;
    }
    const handled = ed.view.someProp("handleTextInput", (f) => f(ed.view, from, to, key, () => ed.state.tr));
    if (!handled) ed.view.dispatch(ed.state.tr.insertText(key, from, to));
  }
  return serializeMarkdown(session, ed.state.doc).text;
}

/** The position just after the first occurrence of `needle` in the note's text. */
const after = (needle: string) => (doc: Doc) => {
  let found = -1;
  doc.descendants((node, pos) => {
    if (found >= 0 || !node.isText) return found < 0;
    const index = node.text!.indexOf(needle);
    if (index >= 0) found = pos + index + needle.length;
    return false;
  });
  if (found < 0) throw new Error(`no ${needle}`);
  return found;
};
/** The position just before the first occurrence of `needle` in the note's text. */
const before = (needle: string) => (doc: Doc) => after(needle)(doc) - needle.length;
const endOfNote = (doc: Doc) => doc.content.size - 1;
const startOf = (nth: number) => (doc: Doc) => {
  let pos = 0;
  for (let i = 0; i < nth; i += 1) pos += doc.child(i).nodeSize;
  return pos + 1;
};

const FOOTNOTE = "See the notes.[^n]\n\n[^n]: Kept at <https://example.org/notes>\n";

describe("keys at and inside links", () => {
  it.each([
    // Beside a link: the link's text ends where it did.
    ["at the end of a note ending in an autolink", FOOTNOTE, endOfNote, "X", FOOTNOTE.replace(">\n", ">X\n")],
    ["after an e-mail autolink", "Mail <me@example.org> today\n", after("me@example.org"), "s", "Mail <me@example.org>s today\n"],
    ["at the start of a paragraph that begins with an autolink", "Intro\n\n<https://example.org> opens it\n", startOf(2), "Go ", "Intro\n\nGo <https://example.org> opens it\n"],
    ["after an inline link at the end of its paragraph", "See [the page](https://example.org/p)\n", after("the page"), ".", "See [the page](https://example.org/p).\n"],
    // Inside an address written as itself: the address follows its text.
    ["inside an autolink", "Go <https://example.org> now\n", after("https://exa"), "X", "Go <https://exaXmple.org> now\n"],
    ["inside an e-mail autolink", "Mail <me@example.org> today\n", after("me@ex"), "X", "Mail <me@exXample.org> today\n"],
    ["a space inside a bare address ends it there", "Go https://example.org/ab now\n", after("org/a"), " ", "Go https://example.org/a b now\n"],
    ["a deletion that leaves a bare address ending in a period", "Go https://example.org/a.b now\n", after("a.b"), BACKSPACE, "Go https://example.org/a. now\n"],
    // No longer an address: the link keeps the one it had.
    ["a space inside an autolink", "Go <https://example.org> now\n", after("https://exa"), " ", "Go [https://exa mple.org](https://example.org) now\n"],
    ["a deletion that leaves no bare address", "Go https://example.org now\n", after("https:"), BACKSPACE, "Go [https//example.org](https://example.org) now\n"],
    // Backspace at a link's end leaves the caret in the link.
    ["the last character of an autolink deleted and typed again", "Go <https://example.org> now\n", after("example.org"), `${BACKSPACE}g`, "Go <https://example.org> now\n"],
    ["the last character of a bare address deleted and typed again", "Go https://example.org now\n", after("example.org"), `${BACKSPACE}g`, "Go https://example.org now\n"],
    ["the last character of an inline link's text retyped", "See [the page](https://example.org/p) now\n", after("the page"), `${BACKSPACE}s`, "See [the pags](https://example.org/p) now\n"],
    // At a link's edge: the marks of the text outside it and of the emphasis written around it.
    ["after a reference link holding code at its paragraph's end", "See [`char`][c]\n\n[c]: https://example.org/c\n", after("char"), "X", "See [`char`][c]X\n\n[c]: https://example.org/c\n"],
    ["before a link holding code at a list item's start", "- [`fmt`](https://example.org/f) formats\n", before("fmt"), "X", "- X[`fmt`](https://example.org/f) formats\n"],
    ["after a link holding code, before more text", "- [`fmt`](https://example.org/f) formats\n", after("fmt"), "X", "- [`fmt`](https://example.org/f)X formats\n"],
    ["after a link holding bold", "See [**it**](https://example.org/p)\n", after("it"), "X", "See [**it**](https://example.org/p)X\n"],
    ["after a link holding italic and strike", "See [*~~it~~*](https://example.org/p)\n", after("it"), "X", "See [*~~it~~*](https://example.org/p)X\n"],
    ["after a link inside bold", "- **[Other](https://o.org)** by me\n", after("Other"), "X", "- **[Other](https://o.org)X** by me\n"],
    ["before a link inside bold at a list item's start", "- **[Other](https://o.org)** by me\n", before("Other"), "X", "- **X[Other](https://o.org)** by me\n"],
    ["after a link inside bold that goes on", "**a [b](https://o.org) c** d\n", after("b"), "X", "**a [b](https://o.org)X c** d\n"],
    // A bare address reads on into what is typed after the period that ends its sentence.
    ["after a bare address and a period", "Discussion at https://example.org/issue/42.\n", endOfNote, "X", "Discussion at https://example.org/issue/42.X\n"],
    // A letter typed right before a bare address makes it plain text as the file reads; deleted, the address links again.
    ["a letter before a bare address that starts a paragraph", "https://example.com\n", startOf(1), "x", "xhttps://example.com\n"],
    ["a letter before a bare address after a word", "See https://example.com now\n", before("https"), "x", "See xhttps://example.com now\n"],
    ["a letter before a bare address, then Backspace", "https://example.com\n", startOf(1), `x${BACKSPACE}`, "https://example.com\n"],
    ["a bracket before a bare address keeps it linked", "See https://example.com now\n", before("https"), "(", "See (https://example.com now\n"],
    ["a deletion before an address written escaped keeps its escape", "See (https\\://example.com) now\n", after("See ("), BACKSPACE, "See https\\://example.com) now\n"],
  ])("%s", (_name, md, at, keys, saved) => {
    expect(typed(md, at, keys)).toBe(saved);
  });

  it("Ctrl+B at a link's edge chooses the marks of the text typed next", () => {
    const md = "See [**it**](https://example.org/p)\n";
    const { session, doc } = openMarkdownSession(md);
    editor = new Editor({ extensions: editorExtensions, content: doc.toJSON() });
    editor.commands.setTextSelection(after("it")(editor.state.doc));
    editor.commands.toggleBold();
    editor.commands.insertContent("X");
    expect(serializeMarkdown(session, editor.state.doc).text).toBe("See [**it**](https://example.org/p)**X**\n");
  });

  it("an address the editor linked as it was typed goes on with a key at its end, as a bare address read from the file", () => {
    const md = "Type here\n";
    expect(typed(md, endOfNote, " https://example.org/a now")).toBe("Type here https://example.org/a now\n");
    const { session } = openMarkdownSession(md);
    const ed = editor!;
    ed.commands.setTextSelection(after("org/a")(ed.state.doc));
    ed.commands.insertContent("b");
    expect(serializeMarkdown(session, ed.state.doc).text).toBe("Type here https://example.org/ab now\n");
  });

  it("an undo takes back a key typed after a bare address, and the address it grew to", () => {
    const md = "Go https://example.org/a\n";
    expect(typed(md, after("org/a"), "b")).toBe("Go https://example.org/ab\n");
    editor!.commands.undo();
    const { session } = openMarkdownSession(md);
    expect(serializeMarkdown(session, editor!.state.doc).text).toBe(md);
    expect(editor!.state.doc.textContent).toBe("Go https://example.org/a");
  });
});

describe("emphasis around and inside a link, written afresh", () => {
  it.each([
    "- **[Other](https://o.org)** by me",
    "*[a](https://o.org)* and _[b](https://o.org)_ and ~~[c](https://o.org)~~",
    "***[a](https://o.org)*** and *__[b](https://o.org)__*",
    "**[a](https://o.org) goes on** and **starts [b](https://o.org)**",
    "**<https://o.org/a>** and **https://o.org/b**",
    "[**a**](https://o.org) and [*b*](https://o.org) and [`c`](https://o.org)",
    "**[a](https://o.org)[b](https://o.org/b)** and [c](https://o.org)",
  ])("%s", (md) => {
    expect(serializeDocument(parseMarkdown(md).doc).text).toBe(md);
  });
});

it("emphasis that no longer covers the whole link is written inside it", () => {
  const { doc } = parseMarkdown("**[ab](https://o.org)** c");
  const schema = doc.type.schema;
  const [link, bold] = doc.firstChild!.firstChild!.marks;
  // "b" has lost its bold: the link no longer sits inside one bold run.
  const para = schema.nodes.paragraph!.create(null, [schema.text("a", [link!, bold!]), schema.text("b", [link!]), schema.text(" c")]);
  expect(serializeDocument(schema.nodes.doc!.create(null, para)).text).toBe("[**a**b](https://o.org) c");
});
