// @vitest-environment jsdom
// The live editor's own rules, on the live extension list: the title line's keys, paste
// and drop, the reference-definition warning, link clicks, pasted Markdown, the
// paragraph-newline pass and the full-width shortcuts. Every case reads the note back.
import type { Editor } from "@tiptap/core";
import { redo, undo } from "@tiptap/pm/history";
import { Slice } from "@tiptap/pm/model";
import { NodeSelection } from "@tiptap/pm/state";
import { describe, expect, it, vi } from "vitest";
import { flattenToLine, refreshPlaceholders } from "../../main/editor/title-line.ts";
import { liveEditor, markdownOf } from "./support/live-editor.ts";

interface Hooks {
  openLink?: (href: string) => void;
  onNotice?: (kind: string) => void;
  title?: () => string;
}

function editorFor(text: string, hooks: Hooks = {}) {
  return liveEditor(text, {
    titlePlaceholder: hooks.title ?? (() => "Untitled"),
    bodyPlaceholder: () => "Start writing…",
    ...(hooks.openLink ? { openLink: hooks.openLink } : {}),
    ...(hooks.onNotice ? { onNotice: hooks.onNotice } : {}),
  });
}

/** A key as the view receives it; answers whether a handler took it. */
function press(editor: Editor, key: string): boolean {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  return editor.view.someProp("handleKeyDown", (handle) => handle(editor.view, event)) ?? false;
}

/** Characters typed one by one, each through the input rules before the default insert. */
function type(editor: Editor, text: string) {
  for (const ch of text) {
    const { from, to } = editor.state.selection;
    const taken = editor.view.someProp("handleTextInput", (handle) => handle(editor.view, from, to, ch, () => editor.state.tr));
    if (!taken) editor.view.dispatch(editor.state.tr.insertText(ch, from, to));
  }
}

/** The position right after the first occurrence of `text` in the document. */
function after(editor: Editor, text: string): number {
  let at = -1;
  editor.state.doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text!.includes(text)) at = pos + node.text!.indexOf(text) + text.length;
    return at < 0;
  });
  if (at < 0) throw new Error(`no ${text} in the note`);
  return at;
}

function clipboard(data: Record<string, string>, files: File[] = []): DataTransfer {
  return {
    getData: (type: string) => data[type] ?? "",
    files: Object.assign(files, { item: (i: number) => files[i] ?? null }),
    items: files.map((file) => ({ kind: "file", type: file.type, getAsFile: () => file })),
    types: Object.keys(data),
  } as unknown as DataTransfer;
}

/** A paste as the view runs it: the editor's own clipboard parsing, then every paste handler. */
function paste(editor: Editor, data: Record<string, string>, options: { plain?: boolean; files?: File[] } = {}) {
  const event = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
  Object.defineProperty(event, "clipboardData", { value: clipboard(data, options.files) });
  if (options.plain) (editor.view as unknown as { input: { shiftKey: boolean } }).input.shiftKey = true;
  editor.view.dom.dispatchEvent(event);
  (editor.view as unknown as { input: { shiftKey: boolean } }).input.shiftKey = false;
}

describe("title line keys", () => {
  it.each([
    // [name, note, caret after, key, note afterwards, caret in the title]
    ["Backspace on the only body paragraph, empty, keeps it", "# T", null, "Backspace", "# T", true],
    ["Backspace before the last block's plain text joins it into the title", "# T\n\n**more**", null, "Backspace", "# Tmore", true],
    ["Backspace before plain text joins it into the title", "# T\n\nmore\n\nlast", null, "Backspace", "# Tmore\n\nlast", true],
    ["Delete at the title's end joins plain text", "# T\n\nmore", "T", "Delete", "# Tmore", true],
    ["Backspace before two lines only moves the caret: the title is one line", "# T\n\none\ntwo", null, "Backspace", "# T\n\none\ntwo", true],
    ["Backspace before a picture only moves the caret", "# T\n\n![a](p.png) x", null, "Backspace", "# T\n\n![a](p.png) x", true],
    ["Backspace before a link only moves the caret: its address stays", "# T\n\nsee [docs](https://x.org)", null, "Backspace", "# T\n\nsee [docs](https://x.org)", true],
    ["Delete at the title's end before a link is consumed", "# T\n\nsee [docs](https://x.org)", "T", "Delete", "# T\n\nsee [docs](https://x.org)", true],
    ["Delete at the title's end before a list is consumed", "# T\n\n- a", "T", "Delete", "# T\n\n- a", true],
    ["Delete at the end of a title with nothing after is consumed", "# T", "T", "Delete", "# T", true],
  ])("%s", (_name, note, caretAfter, key, expected, inTitle) => {
    const editor = editorFor(note);
    // Without a caret text: the start of the block right after the title.
    editor.commands.setTextSelection(caretAfter === null ? editor.state.doc.firstChild!.nodeSize + 1 : after(editor, caretAfter));
    press(editor, key);
    expect(markdownOf(editor)).toBe(expected);
    const { $from } = editor.state.selection;
    expect($from.parent.type.name === "title").toBe(inTitle);
    // At the seam: the title's old end.
    if (inTitle) expect($from.parentOffset).toBe(1);
  });

  it("an empty paragraph between title and body goes with Backspace or Delete", () => {
    for (const key of ["Backspace", "Delete"]) {
      const editor = editorFor("# T\n\nbody");
      const titleSize = editor.state.doc.firstChild!.nodeSize;
      editor.view.dispatch(editor.state.tr.insert(titleSize, editor.schema.nodes.paragraph!.create()));
      editor.commands.setTextSelection(key === "Backspace" ? titleSize + 1 : titleSize - 1);
      expect(press(editor, key)).toBe(true);
      expect(editor.state.doc.childCount).toBe(2);
      expect(markdownOf(editor)).toBe("# T\n\nbody");
      expect(editor.state.selection.from).toBe(titleSize - 1);
    }
  });

  it("flattens pasted lines into one title line, and stands aside for files", () => {
    expect(flattenToLine("a\n\nb \r\n\t c\u2028d\re")).toBe("a b c d e");
    const editor = editorFor("# Plan\n\nbody");
    editor.commands.setTextSelection(after(editor, "Pl"));
    paste(editor, { "text/plain": "a\n\nb" });
    expect(markdownOf(editor)).toBe("# Pla ban\n\nbody");
    const before = editor.state.doc;
    paste(editor, {}, { files: [new File(["x"], "shot.png", { type: "image/png" })] });
    expect(editor.state.doc.eq(before)).toBe(true);
  });

  it("a title pasted into the body becomes a level-1 heading", () => {
    const source = editorFor("# Plan\n\nbody");
    const slice = source.state.doc.slice(0, source.state.doc.firstChild!.nodeSize);
    const editor = editorFor("# T\n\nbody");
    editor.commands.setTextSelection(after(editor, "body"));
    const transformed = editor.view.someProp("transformPasted", (f) => f(slice, editor.view, false)) as Slice;
    editor.view.dispatch(editor.state.tr.replaceSelection(transformed));
    expect(markdownOf(editor)).toMatch(/^# T\n\nbody\n\n# Plan$/);
  });

  it("select all and delete leaves an empty title and body with placeholders that follow the language", () => {
    let language = "Untitled";
    const editor = editorFor("# Plan\n\nbody\n\nmore", { title: () => language });
    editor.commands.selectAll();
    editor.commands.deleteSelection();
    expect(editor.state.doc.childCount).toBe(2);
    expect(editor.state.doc.firstChild!.type.name).toBe("title");
    const ghosts = () => [...editor.view.dom.querySelectorAll(".qm-editor__empty")].map((node) => node.getAttribute("data-placeholder"));
    expect(ghosts()).toEqual(["Untitled", "Start writing…"]);
    language = "未命名";
    const undoable = editor.can().undo();
    refreshPlaceholders(editor.view);
    expect(ghosts()[0]).toBe("未命名");
    expect(editor.can().undo()).toBe(undoable);
    undo(editor.state, editor.view.dispatch);
    expect(markdownOf(editor)).toBe("# Plan\n\nbody\n\nmore");
  });
});

describe("behaviour keys", () => {
  it("a reference definition still in use needs two presses; the first shows the notice", () => {
    const onNotice = vi.fn();
    for (const key of ["Delete", "Backspace"]) {
      onNotice.mockClear();
      const editor = editorFor("# T\n\nSee [x][y].\n\n[y]: https://example.org", { onNotice });
      const pos = editor.state.doc.content.size - editor.state.doc.lastChild!.nodeSize;
      editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, pos)));
      press(editor, key);
      expect(onNotice).toHaveBeenCalledWith("refInUse");
      expect(markdownOf(editor)).toContain("[y]: https://example.org");
      press(editor, key);
      expect(markdownOf(editor)).not.toContain("[y]:");
      expect(onNotice).toHaveBeenCalledTimes(1);
    }
    // Not in use: deleted at once, no notice.
    onNotice.mockClear();
    const unused = editorFor("# T\n\nplain\n\n[y]: https://example.org", { onNotice });
    const pos = unused.state.doc.content.size - unused.state.doc.lastChild!.nodeSize;
    unused.view.dispatch(unused.state.tr.setSelection(NodeSelection.create(unused.state.doc, pos)));
    press(unused, "Delete");
    expect(markdownOf(unused)).toBe("# T\n\nplain");
    expect(onNotice).not.toHaveBeenCalled();
  });

  it("Backspace after an HTML block selects it first, then deletes it", () => {
    const editor = editorFor("# T\n\n<div>x</div>\n\nafter");
    editor.commands.setTextSelection(after(editor, "after") - "after".length);
    press(editor, "Backspace");
    expect(editor.state.selection).toBeInstanceOf(NodeSelection);
    expect(markdownOf(editor)).toBe("# T\n\n<div>x</div>\n\nafter");
    press(editor, "Backspace");
    expect(markdownOf(editor)).toBe("# T\n\nafter");
  });
});

describe("link clicks", () => {
  // Straight to the editor's DOM handlers: jsdom has no layout for the library's own caret placement.
  function clickOn(editor: Editor, type: "mousedown" | "click", init: MouseEventInit) {
    const anchor = editor.view.dom.querySelector("a[href]")!;
    const event = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init });
    Object.defineProperty(event, "target", { value: anchor.firstChild });
    editor.view.someProp("handleDOMEvents", (handlers) => handlers[type]?.(editor.view, event as PointerEvent));
    return event;
  }

  it.each([
    ["a www address opens with Ctrl", "# T\n\n[site](www.example.org)", { ctrlKey: true }, "www.example.org"],
    ["an address in brackets opens with Ctrl", "# T\n\n[x](https://example.org/a)", { ctrlKey: true }, "https://example.org/a"],
    ["a note file name never opens", "# T\n\n[x](notes.md)", { ctrlKey: true }, null],
    ["a plain click opens nothing", "# T\n\n[x](https://example.org/a)", {}, null],
    ["Super is not the link modifier here", "# T\n\n[x](https://example.org/a)", { metaKey: true }, null],
  ])("%s", (_name, note, modifiers, opened) => {
    const openLink = vi.fn();
    const editor = editorFor(note, { openLink });
    const down = clickOn(editor, "mousedown", modifiers);
    const click = clickOn(editor, "click", modifiers);
    expect(click.defaultPrevented).toBe(true);
    expect(down.defaultPrevented).toBe(opened !== null);
    if (opened === null) expect(openLink).not.toHaveBeenCalled();
    else expect(openLink).toHaveBeenCalledWith(opened);
  });
});

describe("pasted text", () => {
  it.each([
    ["Markdown text is pasted as what it describes", { "text/plain": "# Heading" }, false, "# T\n\n# Heading"],
    ["with Shift held it stays literal", { "text/plain": "# Heading" }, true, "# T\n\n\\# Heading"],
    ["text that is not Markdown stays text", { "text/plain": "just words" }, false, "# T\n\njust words"],
  ])("%s", (_name, data, plain, expected) => {
    const editor = editorFor("# T\n\n");
    editor.commands.setTextSelection(editor.state.doc.firstChild!.nodeSize + 1);
    paste(editor, data, { plain });
    expect(markdownOf(editor)).toBe(expected);
  });

  it("the editor's own copy of a * list keeps its marker; hints with a stranger key count as none", () => {
    const source = editorFor("# T\n\n* one\n* two\n\nend");
    const from = source.state.doc.firstChild!.nodeSize;
    const { dom, text } = source.view.serializeForClipboard(source.state.doc.slice(from, from + source.state.doc.child(1).nodeSize));
    const html = dom.innerHTML;
    const list = dom.querySelector("ul[data-qm-hints]")!;
    list.setAttribute("data-qm-hints", JSON.stringify({ markup: "*", tight: true, evil: 1 }));
    for (const [copied, marker] of [[html, "* one\n* two"], [dom.innerHTML, "- one\n- two"]] as const) {
      const editor = editorFor("# T\n\nend");
      editor.commands.setTextSelection(after(editor, "end"));
      paste(editor, { "text/html": copied, "text/plain": text });
      expect(markdownOf(editor)).toBe(`# T\n\nend\n\n${marker}`);
    }
  });
});

describe("paragraph newlines", () => {
  it.each([
    ["a blank line becomes two hard breaks", "a\n\nb", 2],
    ["two blank lines with blanks on them become three", "a\n \n\t\nb", 3],
    ["a single line feed stays a soft break", "a\nb", 0],
  ])("%s, in one undo step of its own", (_name, text, breaks) => {
    const editor = editorFor("# T\n\nx");
    editor.view.dispatch(editor.state.tr.insertText(text, after(editor, "x")));
    let count = 0;
    editor.state.doc.descendants((node) => {
      if (node.type.name === "hardBreak") count += 1;
    });
    expect(count).toBe(breaks);
    expect(editor.state.doc.child(1).textContent.includes("\n\n")).toBe(false);
    if (!breaks) return;
    undo(editor.state, editor.view.dispatch);
    expect(editor.state.doc.child(1).textContent).toBe(`x${text}`);
    undo(editor.state, editor.view.dispatch);
    expect(editor.state.doc.child(1).textContent).toBe("x");
    redo(editor.state, editor.view.dispatch);
    expect(editor.state.doc.child(1).textContent).toBe(`x${text}`);
  });

  it("leaves code blocks and far-away paragraphs alone", () => {
    const editor = editorFor("# T\n\n```\nc\n```\n\nx");
    const code = after(editor, "c");
    editor.view.dispatch(editor.state.tr.insertText("\n\n", code));
    expect(editor.state.doc.child(1).textContent).toBe("c\n\n");
  });
});

describe("full-width shortcuts", () => {
  it.each([
    ["＃＃ ", "## x"],
    ["＃＃＃＃＃＃ ", "###### x"],
    ["》 ", "> x"],
    ["＞ ", "> x"],
    ["【x】 ", "- [x] x"],
    ["【】 ", "- [ ] x"],
    ["【　】 ", "- [ ] x"],
    ["···js ", "```js\nx\n```"],
    ["··· ", "```\nx\n```"],
    ["3。 ", "3. x"],
  ])("%s", (typed, expected) => {
    const editor = editorFor("# T\n\n");
    editor.commands.setTextSelection(editor.state.doc.firstChild!.nodeSize + 1);
    type(editor, typed);
    type(editor, "x");
    expect(markdownOf(editor)).toBe(`# T\n\n${expected}`);
    // Backspace right after the rule gives back what was typed.
    const again = editorFor("# T\n\n");
    again.commands.setTextSelection(again.state.doc.firstChild!.nodeSize + 1);
    type(again, typed);
    expect(press(again, "Backspace")).toBe(true);
    expect(again.state.doc.child(1).type.name).toBe("paragraph");
    expect(again.state.doc.child(1).textContent).toBe(typed);
  });

  it("a number right after an ordered list continues it; another number starts a new one", () => {
    const listThenParagraph = () => {
      const editor = editorFor("# T\n\n1. a\n2. b");
      editor.view.dispatch(editor.state.tr.insert(editor.state.doc.content.size, editor.schema.nodes.paragraph!.create()));
      editor.commands.setTextSelection(editor.state.doc.content.size - 1);
      return editor;
    };
    const editor = listThenParagraph();
    type(editor, "3。 c");
    expect(markdownOf(editor)).toBe("# T\n\n1. a\n2. b\n3. c");
    const apart = listThenParagraph();
    type(apart, "7。 c");
    expect(apart.state.doc.childCount).toBe(3);
    expect(apart.state.doc.child(2).attrs.start).toBe(7);
  });

  it("needs the start of a block", () => {
    const editor = editorFor("# T\n\nab");
    editor.commands.setTextSelection(after(editor, "ab"));
    type(editor, "＃＃ x");
    expect(markdownOf(editor)).toBe("# T\n\nab＃＃ x");
  });
});

describe("link open button", () => {
  it("follows the link holding the caret, opens its address, and never shows for a note file", () => {
    const openLink = vi.fn();
    const editor = editorFor("# T\n\nsee [site](www.example.org) and [file](notes.md) end", { openLink });
    const buttons = () => [...editor.view.dom.querySelectorAll("button.qm-link-open")];
    editor.commands.setTextSelection(after(editor, "si"));
    expect(buttons()).toHaveLength(1);
    // Right after the link's text.
    expect(buttons()[0]!.previousSibling?.textContent).toBe("site");
    (buttons()[0] as HTMLButtonElement).click();
    expect(openLink).toHaveBeenCalledWith("https://www.example.org");
    editor.commands.setTextSelection(after(editor, "fi"));
    expect(buttons()).toHaveLength(0);
    editor.commands.setTextSelection(after(editor, "en"));
    expect(buttons()).toHaveLength(0);
  });
});
