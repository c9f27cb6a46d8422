// The typing table: a note as written, where the caret starts, the keys a person
// presses, and the exact bytes the saved file must hold afterwards. Every row runs in
// Chromium and in WebKitGTK on the main window (simulated library, every live editor
// extension), and the file is read back from the library.
import type { Step } from "./engines.ts";

/** Where the caret goes before the keys: real keys from the focused editor, or a text position. */
export type Caret =
  | { keys: Step[] }
  | { after: string; nth?: number }
  | { before: string; nth?: number }
  | { focus: "end" }; // the editor's own focus command

/** A key, or another program writing the note (once the keys before it are saved) and the page taking that in. */
export type CaseStep = Step | { outside: string };

export interface TypingCase {
  name: string;
  md: string;
  caret: Caret;
  keys: CaseStep[];
  saved: string;
}

const press = (...names: string[]): Step[] => names.map((name) => ({ press: name }));
const type = (text: string): Step => ({ type: text });
const END: Caret = { keys: press("Control+End") };

/** The note with `text` typed right after the n-th occurrence of `after` (offsets in the source). */
function typedAfter(md: string, after: string, text: string, nth = 0): string {
  let at = -1;
  for (let i = 0; i <= nth; i += 1) at = md.indexOf(after, at + 1);
  if (at < 0) throw new Error(`no ${after} in the case's note`);
  return md.slice(0, at + after.length) + text + md.slice(at + after.length);
}

/** A row that types one text after a place in the note; the file gains exactly that text. */
function insertion(name: string, md: string, after: string, text = "X", nth = 0): TypingCase {
  return { name, md, caret: { after, nth }, keys: [type(text)], saved: typedAfter(md, after, text, nth) };
}

/** A row that types one character and deletes it; the file must not change at all. */
function typeAndDelete(name: string, md: string, caret: Caret): TypingCase {
  return { name, md, caret, keys: [type("X"), ...press("Backspace")], saved: md };
}

/** How many times `needle` occurs in `md` before `offset`. */
function occurrencesBefore(md: string, needle: string, offset: number): number {
  let count = 0;
  for (let at = md.indexOf(needle); at >= 0 && at < offset; at = md.indexOf(needle, at + 1)) count += 1;
  return count;
}

/** Start, middle and end of every line of a hard-wrapped block (each line's text unique in the note). */
function everyLine(name: string, md: string, lines: string[]): TypingCase[] {
  return lines.flatMap((line, index) => {
    const start = md.indexOf(line);
    const middle = line.slice(0, Math.ceil(line.length / 2));
    const nth = occurrencesBefore(md, middle, start);
    return [
      { name: `${name}: start of line ${index + 1}`, md, caret: { before: line }, keys: [type("X")], saved: md.slice(0, start) + "X" + md.slice(start) },
      insertion(`${name}: middle of line ${index + 1}`, md, middle, "X", nth),
      insertion(`${name}: end of line ${index + 1}`, md, line, "X"),
    ];
  });
}

const WRAPPED = "# A\n\nline one\nline two\nline three\n";
const WRAPPED_LINES = ["line one", "line two", "line three"];

const PADDED_TABLE = [
  "| Station        | Opens   | Note               |",
  "|----------------|---------|--------------------|",
  "| North Gate     | 06:00   | ramp on the left   |",
  "| Harbour Road   | 07:30   | no lift   |",
  "| Old Mill       |         | closed             |",
  "",
].join("\n");
const LIST_UNDER_PARAGRAPH = "# Trip\n\nFor the night we packed:\n- a tent\n- two lamps\n\nThen we left.\n";
const BARE_AT_END = "Discussion at https://example.org/issue/12800\n\nnext\n";
const INLINE_LINK = "See [the page](https://example.org/p) now\n";
const REF_LINK = "Read [the guide][g] first.\n\n[g]: https://example.org/guide\n";
const ANGLE_LINK = "Go <https://example.org/abc> now\n";
const LINK_CODE_AT_END = "See [`char`][c]\n\n[c]: https://example.org/c\n";
const LINK_CODE_ITEM = "- [`fmt`](https://example.org/fmt) formats\n- next\n";
const BOLD_AROUND_LINK = "- **[Other](https://o.org)** by me\n- next\n";
const BARE_THEN_PERIOD = "Discussion at https://example.org/issue/42.\n\nnext\n";
const FOOTNOTE_AUTOLINK = "The ferry leaves at nine.[^ferry]\n\n[^ferry]: See the timetable at <https://example.org/ferry/times>\n";

// A note whose link uses a reference definition; once the definition is deleted the link
// keeps its address, written inline.
const REF_NOTE = "See [x][y] here.\n\n[y]: https://example.org\n\nafter\n";
const REF_GONE = "See [x](https://example.org) here.\n\nafter\n";
// A block of several definitions, each in use.
const REFS_NOTE = "See [x][y] and [z][w] here.\n\n[y]: https://example.org/y\n[w]: https://example.org/w\n\nafter\n";

/** Keys on the definition, selected with ArrowDown from the line above it. */
function onDefinition(what: string, md: string, keys: Step[], saved: string): TypingCase {
  return { name: `a reference definition in use reached with ArrowDown: ${what}`, md, caret: { after: "here." }, keys: [...press("ArrowDown"), ...keys], saved };
}

// Blocks a caret cannot enter, each as written and as its selector in the note's view.
const ATOM_BLOCKS: { kind: string; md: string; selector: string }[] = [
  { kind: "an HTML comment", md: "<!-- note -->", selector: ".qm-raw-view" },
  { kind: "an HTML block", md: "<div>box</div>", selector: ".qm-raw-view" },
  { kind: "a definition no link uses", md: "[unused]: https://example.org", selector: ".qm-raw-view" },
  { kind: "display math", md: "$$\nx^2\n$$", selector: ".qm-raw-view" },
  { kind: "a table kept as written", md: "| a | b |\n|---|---|\n| c | d | e |", selector: ".qm-raw-view" },
  { kind: "a rule", md: "***", selector: "hr" },
];

/**
 * A key typed on a block the caret only arrived at goes beside it, into a paragraph of its
 * own: after it when the caret came from above, before it when it came from below; the
 * block stays. Also for a note ending in the block, focused by the editor or clicked.
 */
const besideBlock = ({ kind, md: block, selector }: (typeof ATOM_BLOCKS)[number]): TypingCase[] => {
  const md = `first para\n\n${block}\n\nsecond para\n`;
  const ending = `first para\n\n${block}\n`;
  return [
    { name: `${kind} reached with ArrowDown, a key`, md, caret: { after: "first para" }, keys: [...press("ArrowDown"), type("X")], saved: `first para\n\n${block}\n\nX\n\nsecond para\n` },
    { name: `${kind} reached with ArrowUp, a key`, md, caret: { before: "second para" }, keys: [...press("ArrowUp"), type("X")], saved: `first para\n\nX\n\n${block}\n\nsecond para\n` },
    { name: `${kind} ending the note, a key after the editor's focus`, md: ending, caret: { focus: "end" }, keys: [type("X")], saved: `${ending}\nX\n` },
    { name: `${kind} ending the note, clicked, two keys`, md: ending, caret: { keys: [{ click: selector }] }, keys: [type("XY")], saved: `${ending}\nXY\n` },
  ];
};

export const TYPING_CASES: TypingCase[] = [
  // The rows the issue reproduced.
  { name: "end of a hard-wrapped paragraph", md: WRAPPED, caret: END, keys: [type(" X")], saved: "# A\n\nline one\nline two\nline three X\n" },
  {
    name: "end of a hard-wrapped paragraph, CRLF",
    md: "# A\r\n\r\nline one\r\nline two\r\n",
    caret: END,
    keys: [type(" X")],
    saved: "# A\r\n\r\nline one\r\nline two X\r\n",
  },
  { name: "end of a hard-wrapped quote", md: "> q one\n> q two", caret: END, keys: [type(" X")], saved: "> q one\n> q two X" },
  typeAndDelete("type and delete after a soft break", "line one\nline two", END),
  typeAndDelete("an escape in a hard-wrapped quote", "> \\[!NOTE]\n> These APIs are internal", END),
  typeAndDelete("a list item ending in an @ name", "* @someone", END),
  typeAndDelete("a note ending in a reference definition in use", "See [x][y] here.\n\n[y]: https://example.org", END),
  typeAndDelete("the end of a line below an HTML comment", "first para\n\n<!-- note -->\n\nsecond para", {
    keys: press("Control+Home", "ArrowDown", "ArrowDown", "End"),
  }),

  // A typed key never replaces a block or picture the caret only passed by: the text goes
  // beside it. Deleting stays Backspace's and Delete's; a definition a link still uses
  // takes two presses of them, the first only showing the notice.
  ...ATOM_BLOCKS.flatMap(besideBlock),
  {
    // The engines put the caret in the picture's line, at its start from above, at its end from below.
    name: "a picture on its own line reached with ArrowDown, a key",
    md: "first para\n\n![](assets/none.png)\n\nsecond para\n",
    caret: { after: "first para" },
    keys: [...press("ArrowDown"), type("X")],
    saved: "first para\n\nX![](assets/none.png)\n\nsecond para\n",
  },
  {
    name: "a picture on its own line reached with ArrowUp, a key",
    md: "first para\n\n![](assets/none.png)\n\nsecond para\n",
    caret: { before: "second para" },
    keys: [...press("ArrowUp"), type("X")],
    saved: "first para\n\n![](assets/none.png)X\n\nsecond para\n",
  },
  {
    name: "a note ending in a picture, clicked, a key",
    md: "first para\n\n![](assets/none.png)\n",
    caret: { keys: [{ click: ".qm-image-view" }] },
    keys: [type("X")],
    saved: "first para\n\n![](assets/none.png)X\n",
  },
  { name: "text from an input method in a paragraph", md: "first para\n\nsecond para\n", caret: { after: "second para" }, keys: [{ compose: "中文" }], saved: "first para\n\nsecond para中文\n" },
  {
    name: "an HTML block reached with ArrowDown, text from an input method",
    md: "first para\n\n<!-- note -->\n\nsecond para\n",
    caret: { after: "first para" },
    keys: [...press("ArrowDown"), { compose: "中文" }],
    saved: "first para\n\n<!-- note -->\n\n中文\n\nsecond para\n",
  },
  onDefinition("a key", REF_NOTE, [type("X")], "See [x][y] here.\n\n[y]: https://example.org\n\nX\n\nafter\n"),
  onDefinition("a key, then Backspace", REF_NOTE, [type("X"), ...press("Backspace")], "See [x][y] here.\n\n[y]: https://example.org\n\n\nafter\n"),
  onDefinition("one Delete", REF_NOTE, press("Delete"), REF_NOTE),
  onDefinition("two Deletes", REF_NOTE, press("Delete", "Delete"), REF_GONE),
  // Each line of a block of definitions is a block of its own: ArrowDown selects the first.
  onDefinition("the first of several, a key", REFS_NOTE, [type("X")], REFS_NOTE.replace("/y\n", "/y\n\nX\n\n")),
  onDefinition("the first of several, two Backspaces", REFS_NOTE, press("Backspace", "Backspace"), "See [x](https://example.org/y) and [z][w] here.\n\n[w]: https://example.org/w\n\nafter\n"),
  {
    name: "a block of several definitions in use ending the note, a key after the editor's focus",
    md: "See [x][y] and [z][w] here.\n\n[y]: https://example.org/y\n[w]: https://example.org/w\n",
    caret: { focus: "end" },
    keys: [type("X")],
    saved: "See [x][y] and [z][w] here.\n\n[y]: https://example.org/y\n[w]: https://example.org/w\n\nX\n",
  },
  {
    name: "a reference definition in use selected by Backspace: two more Backspaces",
    md: REF_NOTE,
    caret: { before: "after" },
    keys: press("Backspace", "Backspace", "Backspace"),
    saved: REF_GONE,
  },

  // Ctrl+End after select-all leaves nothing selected even when the note ends in a block without
  // a caret (WebKitGTK moved nothing there, and the next key replaced the whole note).
  {
    name: "Ctrl+A, Ctrl+End and a key in a note ending in an HTML block",
    md: "# A\n\ntext\n\n<div>x</div>\n",
    caret: { after: "text" },
    keys: [...press("Control+a", "Control+End"), type("X")],
    saved: "# A\n\ntext\n\n<div>x</div>\n\nX\n",
  },
  {
    name: "Ctrl+A, Ctrl+End and a key in a note ending in a picture",
    md: "# A\n\ntext\n\n![](assets/none.png)\n",
    caret: { after: "text" },
    keys: [...press("Control+a", "Control+End"), type("X")],
    saved: "# A\n\ntext\n\n![](assets/none.png)X\n",
  },

  // Every line of hard-wrapped text: a paragraph (LF and CRLF), a quote, a list item with a lazy line.
  ...everyLine("paragraph", WRAPPED, WRAPPED_LINES),
  ...everyLine("paragraph, CRLF", WRAPPED.replace(/\n/g, "\r\n"), WRAPPED_LINES),
  ...everyLine("quote", "> quoted one\n> quoted two\n", ["quoted one", "quoted two"]),
  ...everyLine("list item with a lazy line", "- item one\nlazy two\n- item three\n", ["item one", "lazy two"]),

  // Enter and Backspace at a soft break; bold across one.
  {
    name: "Enter at a soft break splits the paragraph there",
    md: "line one\nline two\n",
    caret: { after: "line one" },
    keys: press("Enter"),
    saved: "line one\n\nline two\n",
  },
  {
    name: "Backspace after a soft break deletes only the line feed",
    md: "line one\nline two\n",
    caret: { before: "line two" },
    keys: press("Backspace"),
    saved: "line oneline two\n",
  },
  {
    name: "Ctrl+B across a soft break",
    md: "line one\nline two\n",
    caret: { after: "line " },
    keys: [...press(...Array<string>(8).fill("Shift+ArrowRight")), ...press("Control+b")],
    saved: "line **one\nline** two\n",
  },

  // The format bar's shortcuts, typed in the note.
  {
    name: "Ctrl+Alt+2 turns the line into a second-level heading",
    md: "# A\n\nbody text\n",
    caret: { after: "body" },
    keys: press("Control+Alt+2"),
    saved: "# A\n\n## body text\n",
  },
  {
    name: "Ctrl+Shift+7 turns the line into a numbered list",
    md: "# A\n\nbody text\n",
    caret: { after: "body" },
    keys: press("Control+Shift+7"),
    saved: "# A\n\n1. body text\n",
  },
  {
    name: "Ctrl+I on a selected word",
    md: "# A\n\nbody text\n",
    caret: { before: "text" },
    keys: [...press(...Array<string>(4).fill("Shift+ArrowRight")), ...press("Control+i")],
    saved: "# A\n\nbody *text*\n",
  },

  // Spellings that only hints keep: reference forms, autolinks, emphasis delimiters, escapes, entities.
  insertion(
    "reference links in full, collapsed and shortcut form, and a picture by reference",
    "See [x][y], [y][] and [y] and ![p][y] here.\n\n[y]: https://example.org\n",
    "here",
    " X",
  ),
  insertion("angle-bracket and bare addresses", "Go <https://example.org> or https://example.com now\n", "now", " X"),
  insertion("underscore emphasis and escapes", "Some _em_ and __strong__ and \\*not\\* here\n", "here", " X"),
  insertion("entities", "A &copy; B &amp; C &#x41; D\n", "D", " X"),
  insertion("a table cell", "| a | b |\n|---|---|\n| c | d |\n", "c"),

  // A table padded by hand keeps its padding: only the cell typed in changes.
  insertion("end of a cell in a padded table", PADDED_TABLE, "ramp on the left"),
  { name: "start of a cell in a padded table", md: PADDED_TABLE, caret: { before: "Harbour Road" }, keys: [type("X")], saved: PADDED_TABLE.replace("Harbour Road", "XHarbour Road") },
  insertion("end of a header cell in a padded table", PADDED_TABLE, "Opens"),
  {
    name: "an empty cell of a padded table",
    md: PADDED_TABLE,
    caret: { after: "Old Mill" },
    keys: [...press("Tab"), type("X")],
    saved: PADDED_TABLE.replace("| Old Mill       |         |", "| Old Mill       | X        |"),
  },
  typeAndDelete("type and delete at the start of a padded table", PADDED_TABLE, { before: "Station" }),
  typeAndDelete("type and delete at the end of a padded table", PADDED_TABLE, END),

  // A list that starts right under a paragraph, with no blank line, keeps none.
  insertion("end of a paragraph a list interrupts", LIST_UNDER_PARAGRAPH, "we packed:"),
  insertion("end of the list under a paragraph", LIST_UNDER_PARAGRAPH, "two lamps"),
  typeAndDelete("type and delete at the end of a paragraph a list interrupts", LIST_UNDER_PARAGRAPH, { after: "we packed:" }),

  // A footnote definition holding an autolink keeps the autolink as written.
  { name: "end of a note ending in a footnote with an autolink", md: FOOTNOTE_AUTOLINK, caret: END, keys: [type("X")], saved: `${FOOTNOTE_AUTOLINK.trimEnd()}X\n` },
  {
    name: "End in a footnote with an autolink",
    md: FOOTNOTE_AUTOLINK,
    caret: { after: "timetable" },
    keys: [...press("End"), type("X")],
    saved: `${FOOTNOTE_AUTOLINK.trimEnd()}X\n`,
  },
  insertion("the paragraph before a footnote with an autolink", FOOTNOTE_AUTOLINK, "at nine."),
  // Typing inside a shortcut reference's text keeps its target: it becomes a full reference.
  {
    name: "inside the code of a shortcut reference",
    md: "Read [`guide`] first.\n\n[`guide`]: https://example.org/guide\n",
    caret: { after: "gui" },
    keys: [type("X")],
    saved: "Read [`guiXde`][`guide`] first.\n\n[`guide`]: https://example.org/guide\n",
  },

  // An empty code block has nothing between its fences.
  { name: "three backticks and Enter", md: "# A\n\nbefore\n", caret: END, keys: [...press("Enter"), type("```"), ...press("Enter")], saved: "# A\n\nbefore\n\n```\n```\n" },
  { name: "three middle dots and Enter", md: "# A\n\nbefore\n", caret: END, keys: [...press("Enter"), type("···"), ...press("Enter")], saved: "# A\n\nbefore\n\n```\n```\n" },

  // A key typed at a link's end stays beside the link, as it stands in the file; typed where a bare address
  // simply goes on, the address is the longer one (the file has nothing between them). Typed inside an
  // address written as its own text, the address follows the text and keeps its spelling.
  insertion("a key after a bare address at a line's end", BARE_AT_END, "issue/12800"),
  insertion("a period after a bare address at a line's end", BARE_AT_END, "issue/12800", "."),
  insertion("a key after a bare address in a list item", "- Discussion at https://example.org/issue/12800\n- next\n", "issue/12800"),
  insertion("a key after a bare address after CJK text", "链接是：https://example.org/issue/12800\n\n下一行\n", "issue/12800"),
  { name: "Chinese text through an input method after a bare address", md: BARE_AT_END, caret: { after: "issue/12800" }, keys: [{ insert: "中文" }], saved: BARE_AT_END.replace("12800", "12800中文") },
  insertion("a key after a bare address at a line's end, CRLF", BARE_AT_END.replace(/\n/g, "\r\n"), "issue/12800"),
  insertion("a key inside a bare address", BARE_AT_END, "issue/128"),
  { name: "a key after an inline link", md: INLINE_LINK, caret: { after: "the page" }, keys: [type("X")], saved: INLINE_LINK.replace("p) now", "p)X now") },
  { name: "a period after an inline link", md: INLINE_LINK, caret: { after: "the page" }, keys: [type(".")], saved: INLINE_LINK.replace("p) now", "p). now") },
  { name: "a key after a reference link", md: REF_LINK, caret: { after: "the guide" }, keys: [type("X")], saved: REF_LINK.replace("][g] first", "][g]X first") },
  { name: "a key after an angle-bracket address", md: ANGLE_LINK, caret: { after: "example.org/abc" }, keys: [type("X")], saved: ANGLE_LINK.replace("abc> now", "abc>X now") },
  insertion("a key inside an angle-bracket address", ANGLE_LINK, "example.org/a"),
  insertion("a key inside an inline link's text", INLINE_LINK, "the pa"),
  // Backspace at a link's end leaves the caret in the link, as it stays inside the brackets in the file.
  { name: "Backspace at an angle-bracket address's end and the same key again", md: ANGLE_LINK, caret: { after: "example.org/abc" }, keys: [...press("Backspace"), type("c")], saved: ANGLE_LINK },
  { name: "Backspace at an inline link's end and another key", md: INLINE_LINK, caret: { after: "the page" }, keys: [...press("Backspace"), type("s")], saved: INLINE_LINK.replace("page", "pags") },

  // Undo and input methods.
  // Typing is grouped for undo by the time between keys, and a loaded machine may send two keys further apart than
  // the grouping allows: the second undo takes what the first left, or finds nothing more to undo.
  { name: "Ctrl+Z after typing restores the bytes", md: WRAPPED, caret: END, keys: [type(" X"), ...press("Control+z"), ...press("Control+z")], saved: WRAPPED },
  { name: "Chinese text through an input method", md: WRAPPED, caret: END, keys: [{ insert: "中文" }], saved: "# A\n\nline one\nline two\nline three中文\n" },

  // Hostile notes stay inert: typing at their end saves only the typed bytes.
  insertion("a note holding NUL", "a\u0000b\nline two\n", "line two", " X"),
  insertion("lone surrogates written as entities", "&#xD800; and &#55296;\nline two\n", "line two", " X"),
  insertion("a 5,000-character line", `${"word ".repeat(1000)}\nend\n`, "end", " X"),
  insertion("200 nested quotes, typed after them", `${"> ".repeat(200)}deep\n\nend\n`, "end", " X"),

  // Another program's version taken in between two keys: the second key lands right after the first.
  {
    name: "a key after another program put a paragraph in before the caret",
    md: "# Caret\n\nalpha line\n\nbeta line\n",
    caret: END,
    keys: [type("X"), { outside: "# Caret\n\nfrom another device, a longer line\n\nalpha line\n\nbeta lineX\n" }, type("Y")],
    saved: "# Caret\n\nfrom another device, a longer line\n\nalpha line\n\nbeta lineXY\n",
  },
  // A key at a link's edge takes the marks of the text outside the link and of the emphasis written around
  // it, none of those written inside it; a link written inside emphasis stays inside it.
  { name: "End after a reference link holding code, a key", md: LINK_CODE_AT_END, caret: { after: "See" }, keys: [...press("End"), type("X")], saved: LINK_CODE_AT_END.replace("[c]\n", "[c]X\n") },
  { name: "End after a reference link holding code, text from an input method", md: LINK_CODE_AT_END, caret: { after: "See" }, keys: [...press("End"), { compose: "中文" }], saved: LINK_CODE_AT_END.replace("[c]\n", "[c]中文\n") },
  { name: "a key before a link holding code at a list item's start", md: LINK_CODE_ITEM, caret: { before: "fmt" }, keys: [type("X")], saved: LINK_CODE_ITEM.replace("- [", "- X[") },
  { name: "a key after a link holding code, before more text", md: LINK_CODE_ITEM, caret: { after: "fmt" }, keys: [type("X")], saved: LINK_CODE_ITEM.replace("fmt) formats", "fmt)X formats") },
  ...["**", "*", "~~"].map((delim) => {
    const md = `See [${delim}the page${delim}](https://example.org/p)\n\nnext\n`;
    return { name: `a key after a link holding ${delim} at a paragraph's end`, md, caret: { after: "the page" }, keys: [type("X")], saved: md.replace("/p)", "/p)X") };
  }),
  { name: "a key after a link inside bold", md: BOLD_AROUND_LINK, caret: { after: "Other" }, keys: [type("X")], saved: BOLD_AROUND_LINK.replace("o.org)**", "o.org)X**") },
  { name: "a key before a link inside bold at a list item's start", md: BOLD_AROUND_LINK, caret: { before: "Other" }, keys: [type("X")], saved: BOLD_AROUND_LINK.replace("- **[", "- **X[") },
  { name: "a new item after a link inside bold", md: BOLD_AROUND_LINK, caret: { after: "by me" }, keys: [...press("Enter"), type("X")], saved: BOLD_AROUND_LINK.replace("by me\n", "by me\n- X\n") },
  {
    name: "a key after another link in an item holding a link inside bold",
    md: "- **[Other](https://o.org)** by [someone](https://example.org/people/someone)\n- next\n",
    caret: { after: "someone" },
    keys: [type("X")],
    saved: "- **[Other](https://o.org)** by [someone](https://example.org/people/someone)X\n- next\n",
  },
  // After a bare address that ends a sentence, a key goes on with it as the file reads.
  { name: "End after a bare address and a period, a key", md: BARE_THEN_PERIOD, caret: { after: "issue/42" }, keys: [...press("End"), type("X")], saved: BARE_THEN_PERIOD.replace("42.", "42.X") },
  // An address the editor linked as it was typed is spelled as a bare address, as one read from the file is.
  {
    name: "a key at the end of an address typed and linked",
    md: "# A\n\nbody\n",
    caret: END,
    keys: [type(" https://example.org/a now"), ...press("ArrowLeft", "ArrowLeft", "ArrowLeft", "ArrowLeft"), type("b")],
    saved: "# A\n\nbody https://example.org/ab now\n",
  },
];

// One key changes only itself: the spelling of the list item typed in, the line endings between blocks, and
// the blocks beside an empty paragraph a key and its Backspace left.
const beside = (block: string, after: string) => `first para\n\n${block}\n\n${after}\n`;
const besideKept = (block: string, after: string) => `first para\n\n${block}\n\n\n${after}\n`;
/** A key typed after a link's text that ends a list item: it goes after the link, as the file reads. */
const afterLink = (name: string, md: string, text: string, source: string): TypingCase => ({
  name: `${name}, a key after its link`,
  md,
  caret: { after: text },
  keys: [type("X")],
  saved: typedAfter(md, source, "X"),
});
/** Inside a list item a blank line reads back as nothing: the key and its Backspace leave the note as it was. */
const LIST_WITH_HTML = "# T\n\n- one\n\n  ```ts\n  a\n  ```\n\n- two\n\n  before\n\n  <div>\n\n  after\n";
const keyThenBackspace = (name: string, block: string, after: string): TypingCase => ({
  name: `a key and Backspace beside ${name}: the block after it keeps its bytes`,
  md: beside(block, after),
  caret: { after: "first para" },
  keys: [...press("ArrowDown"), type("X"), ...press("Backspace")],
  saved: besideKept(block, after),
});
TYPING_CASES.push(
  afterLink("a list item whose marker is indented one space", " * [other](https://o.org/x)\n * [more](https://m.org/y)\n", "other", "o.org/x)"),
  afterLink("a list item written with three spaces after its marker", "-   [Lambert](https://github.com/l)\n-   [Jake](https://j.org/wf)\n", "Jake", "j.org/wf)"),
  afterLink("a list item's continuation line indented 14 spaces", "- Issues: [a#1](https://e.org/1)\n              [a#2](https://e.org/2)\n- next\n", "a#2", "e.org/2)"),
  afterLink("a list item opening with an escaped bracket", "* \\[[`9cb8eb7`](https://e.org/c/9cb8eb7)] - fix (Ann) [#4995](https://e.org/pull/4995)\n* next\n", "#4995", "pull/4995)"),
  { name: "a key at the end of a tight list, CRLF", md: "- [a](https://a.org/a)\r\n- [b](https://b.org/b)\r\n", caret: END, keys: [type("X")], saved: "- [a](https://a.org/a)\r\n- [b](https://b.org/b)X\r\n" },
  { name: "a key at the end of a list right under a paragraph", md: "Rust\n- [cargo cranky](https://c.org/cranky)\n", caret: END, keys: [type("X")], saved: "Rust\n- [cargo cranky](https://c.org/cranky)X\n" },
  {
    name: "a key at the end of a paragraph right under a heading, CRLF",
    md: "# Doc\r\n\r\nIntro\r\n\r\n## Credits\r\nWritten by [Ann](https://github.com/ann/definitions).\r\n",
    caret: END,
    keys: [type("X")],
    saved: "# Doc\r\n\r\nIntro\r\n\r\n## Credits\r\nWritten by [Ann](https://github.com/ann/definitions).X\r\n",
  },
  insertion("a key inside a code span broken over two lines", "`code\nspan` here\n", "co"),
  keyThenBackspace("an HTML block, before a paragraph ending in a space", "<div>\nhtml\n</div>", "Across the network. \n\nEnd"),
  keyThenBackspace("an HTML block, before a heading with an escape", "<p>html</p>", "## 响应式状态 \\* {#state}"),
  keyThenBackspace("an HTML block, before a list with a fence right under an item's first line", "<p>html</p>", "- item\n  ```\n  code\n  ```\n\n- next"),
  ...(["ArrowDown", "ArrowUp"] as const).map(
    (key): TypingCase => ({
      name: `a key and Backspace beside an HTML block in a list item after one ending in a fence, reached with ${key}: the list keeps its gaps`,
      md: LIST_WITH_HTML,
      caret: key === "ArrowDown" ? { after: "before" } : { before: "after" },
      keys: [...press(key), type("X"), ...press("Backspace")],
      saved: LIST_WITH_HTML,
    }),
  ),
  { name: "a new item at the end of a tight list, CRLF", md: "- [a](https://a.org/a)\r\n- b\r\n", caret: END, keys: [...press("Enter"), type("c")], saved: "- [a](https://a.org/a)\r\n- b\r\n- c\r\n" },
);
