// @vitest-environment jsdom
import { Editor } from "@tiptap/core";
import { AllSelection, NodeSelection, TextSelection } from "@tiptap/pm/state";
import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";
import { liveEditorExtensions } from "../../main/editor/live-extensions.ts";
import { flattenTitleText } from "../../main/editor/title-line.ts";
import { takeHeldKeys, typeHeldSteps } from "../../main/editor/held-keys.ts";
import { holdKeyboard, isKeyboardHeld, releaseKeyboard, type HeldStep } from "../../main/ground/keyboard-hold.ts";

vi.stubGlobal("ResizeObserver", class {
  observe() {}
  unobserve() {}
  disconnect() {}
});

// jsdom lays nothing out: a focused view asks where the caret is, to scroll it into sight.
Range.prototype.getClientRects ??= () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

// jsdom has no clipboard events; the view's own paste entry builds one.
vi.stubGlobal("ClipboardEvent", class extends Event {
  clipboardData = null;
});

const editors: Editor[] = [];
afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
  document.body.replaceChildren();
});

function editorFor(text: string, attached = true) {
  const { session, doc } = openMarkdownSession(text);
  const notices: string[] = [];
  const opened: string[] = [];
  const element = document.createElement("div");
  if (attached) document.body.appendChild(element);
  const editor = new Editor({
    element,
    extensions: liveEditorExtensions({
      titlePlaceholder: () => "Untitled",
      bodyPlaceholder: () => "Start writing…",
      onTitleLeave: () => {},
      onNotice: (kind) => notices.push(kind),
      openLink: (href) => opened.push(href),
    }),
    content: doc.toJSON(),
  });
  editors.push(editor);
  return { editor, element, notices, opened, saved: () => serializeMarkdown(session, editor.state.doc).text };
}

function press(editor: Editor, key: string, init: KeyboardEventInit = {}): boolean {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  return editor.view.someProp("handleKeyDown", (handle) => handle(editor.view, event)) ?? false;
}

function caret(editor: Editor, pos: number) {
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, pos)));
}

/** Text typed as the view receives it, so input rules run. */
function type(editor: Editor, text: string) {
  for (const char of text) {
    const { from, to } = editor.state.selection;
    const handled = editor.view.someProp("handleTextInput", (handle) => handle(editor.view, from, to, char, () => editor.state.tr.insertText(char, from, to)));
    if (!handled) editor.view.dispatch(editor.state.tr.insertText(char, from, to));
  }
}

const titleEnd = (editor: Editor) => editor.state.doc.firstChild!.nodeSize - 1;
const bodyStart = (editor: Editor) => editor.state.doc.firstChild!.nodeSize + 1;

describe("title line keys", () => {
  it.each([
    ["a plain paragraph joins the title", "# Plan\n\nmore\n", "# Planmore\n"],
    ["a paragraph holding a link stays whole: its address would be lost", "# Plan\n\nsee [docs](https://x.org)\n", "# Plan\n\nsee [docs](https://x.org)\n"],
    ["a paragraph holding a picture stays whole", "# Plan\n\n![](a.png) x\n", "# Plan\n\n![](a.png) x\n"],
  ])("Backspace at the body's start: %s", (_name, text, expected) => {
    const { editor, saved } = editorFor(text);
    caret(editor, bodyStart(editor));
    expect(press(editor, "Backspace")).toBe(true);
    expect(saved()).toBe(expected);
    expect(editor.state.selection.from).toBe(expected === "# Planmore\n" ? "Plan".length + 1 : titleEnd(editor));
  });

  it("Backspace in an empty paragraph after the title removes it", () => {
    const { editor } = editorFor("# Plan\n\nx\n\nnext\n");
    editor.view.dispatch(editor.state.tr.delete(bodyStart(editor), bodyStart(editor) + 1));
    caret(editor, bodyStart(editor));
    expect(press(editor, "Backspace")).toBe(true);
    expect(editor.state.doc.childCount).toBe(2);
    expect(editor.state.doc.child(1).textContent).toBe("next");
  });

  it("Backspace in the one empty paragraph of a new note keeps it and moves into the title", () => {
    const { editor } = editorFor("# Plan\n");
    caret(editor, bodyStart(editor));
    expect(press(editor, "Backspace")).toBe(true);
    expect(editor.state.doc.childCount).toBe(2);
    expect(editor.state.selection.from).toBe(titleEnd(editor));
  });

  it.each([
    ["a link's paragraph is not joined", "# Plan\n\nsee [docs](https://x.org)\n", "# Plan\n\nsee [docs](https://x.org)\n"],
    ["a raw block is not joined", "# Plan\n\n<div>x</div>\n", "# Plan\n\n<div>x</div>\n"],
    ["plain text joins", "# Plan\n\nmore\n", "# Planmore\n"],
  ])("Delete at the title's end: %s", (_name, text, expected) => {
    const { editor, saved } = editorFor(text);
    caret(editor, titleEnd(editor));
    expect(press(editor, "Delete")).toBe(true);
    expect(saved()).toBe(expected);
  });

  it.each([
    ["a\n\nb", "a b"],
    ["a \r\n\t b", "a b"],
    ["one\u2028two\u2029three", "one two three"],
    ["no breaks  here", "no breaks  here"],
  ])("pasted %j reads %j in the title", (text, expected) => {
    expect(flattenTitleText(text)).toBe(expected);
  });

  it("a copied title pasted into the body is a level-1 heading; Markdown text pasted is Markdown", () => {
    const { editor, saved } = editorFor("# Plan\n\nbody\n");
    caret(editor, editor.state.doc.content.size - 1);
    editor.view.pasteHTML('<h1 data-qm-title="">Copied</h1>');
    expect(saved()).toContain("\n# Copied");
    const second = editorFor("# Plan\n");
    caret(second.editor, bodyStart(second.editor));
    // The view's own pasteText pastes as plain text (Shift held); the parser sees what Ctrl+V brings.
    const { view } = second.editor;
    const parse = (plain: boolean) =>
      view.someProp("clipboardTextParser", (parser) => parser("# Heading\n\n- item\n", view.state.selection.$from, plain, view));
    expect(parse(true)).toBeFalsy();
    view.dispatch(view.state.tr.replaceSelection(parse(false)!));
    expect(second.saved()).toContain("# Heading\n\n- item");
  });
});

describe("other keys", () => {
  it("a definition still in use takes two Deletes, the first showing the notice", () => {
    const { editor, notices, saved } = editorFor("# T\n\nsee [x]\n\n[x]: https://x.org\n");
    const pos = editor.state.doc.content.size - editor.state.doc.lastChild!.nodeSize;
    editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, pos)));
    expect(press(editor, "Delete")).toBe(true);
    expect(notices).toEqual(["refInUse"]);
    expect(saved()).toContain("[x]: https://x.org");
    expect(press(editor, "Delete")).toBe(true);
    expect(saved()).not.toContain("[x]:");
  });

  it("Backspace after an HTML block selects it first", () => {
    const { editor } = editorFor("# T\n\n<div>x</div>\n\nafter\n");
    caret(editor, editor.state.doc.content.size - "after".length - 1);
    expect(press(editor, "Backspace")).toBe(true);
    expect(editor.state.selection).toBeInstanceOf(NodeSelection);
    expect((editor.state.selection as NodeSelection).node.type.name).toBe("rawBlock");
  });

  it("Ctrl+End after select-all leaves nothing selected, even when the note ends in a raw block", () => {
    const { editor, saved } = editorFor("# T\n\ntext\n\n<div>x</div>\n");
    editor.view.dispatch(editor.state.tr.setSelection(new AllSelection(editor.state.doc)));
    expect(press(editor, "End", { ctrlKey: true })).toBe(true);
    expect(editor.state.selection.empty).toBe(true);
    type(editor, "z");
    expect(saved()).toContain("text");
    expect(saved()).toContain("<div>x</div>");
  });
});

describe("keys held for a new note", () => {
  const key = (name: string, shiftKey = false): HeldStep => ({ key: name, code: name, shiftKey, altKey: false, ctrlKey: false, metaKey: false });
  it.each<[string, HeldStep[], string]>([
    ["title, Enter and a task item", [{ text: "Trip" }, key("Enter"), { text: "[ ] book" }], "# Trip\n\n- [ ] book\n"],
    ["Backspace and Delete take one character, a surrogate pair whole",
      [{ text: "a😀b😀" }, key("Backspace"), key("ArrowLeft"), key("Backspace"), key("Home"), key("Delete")], "# b\n"],
    ["a paste keeps its lines", [{ text: "T" }, key("Enter"), { paste: "one\ntwo" }], "# T\n\none\n\ntwo\n"],
  ])("%s", (_name, steps, expected) => {
    const { editor, saved } = editorFor("");
    caret(editor, 1);
    typeHeldSteps(editor.view, steps);
    expect(saved()).toBe(expected);
  });
});

describe("the new note's editor takes the held keys", () => {
  afterEach(() => releaseKeyboard("note"));

  // The editor is built before the page puts it in the document: claimed then, the keys
  // typed after the claim would reach the page's body, not the note.
  it("only once it is in the page, then with the focus", () => {
    const { editor, element, saved } = editorFor("", false);
    holdKeyboard("note", window, null);
    for (const key of ["P", "l", "a", "n"]) window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    takeHeldKeys(editor);
    expect(isKeyboardHeld("note")).toBe(true);
    expect(saved()).toBe("");

    document.body.appendChild(element);
    takeHeldKeys(editor);
    expect(isKeyboardHeld("note")).toBe(false);
    expect(saved()).toBe("# Plan\n");
    expect(document.activeElement).toBe(editor.view.dom);
  });
});

describe("typing rules", () => {
  it.each([
    ["＃＃ ", "## x"],
    ["【x】 ", "- [x] x"],
    ["【】 ", "- [ ] x"],
    ["》 ", "> x"],
    ["···js ", "```js\nx\n```"],
  ])("%j starts a block, and Backspace right after takes it back", (typed, expected) => {
    const { editor, saved } = editorFor("# T\n");
    caret(editor, bodyStart(editor));
    type(editor, typed);
    type(editor, "x");
    expect(saved()).toBe(`# T\n\n${expected}\n`);
    const again = editorFor("# T\n");
    caret(again.editor, bodyStart(again.editor));
    type(again.editor, typed);
    expect(press(again.editor, "Backspace")).toBe(true);
    expect(again.saved()).toContain(typed.trimEnd());
  });

  it("a number with a full-width stop continues the list right before it", () => {
    const { editor, saved } = editorFor("# T\n\n1. a\n2. b\n\nx\n");
    caret(editor, editor.state.doc.content.size - 2);
    editor.view.dispatch(editor.state.tr.delete(editor.state.selection.from, editor.state.selection.from + 1));
    type(editor, "3。 c");
    expect(saved()).toBe("# T\n\n1. a\n2. b\n3. c\n");
  });

  it("blank lines landing in a paragraph become hard breaks in an undo step of their own", () => {
    const { editor } = editorFor("# T\n\nab\n");
    const shape = () => {
      const paragraph = editor.state.doc.child(1);
      return [...Array(paragraph.childCount).keys()].map((index) => {
        const child = paragraph.child(index);
        return child.isText ? child.text : child.type.name;
      });
    };
    const inserted = ["a\n \n\nb"];
    const broken = ["a", "hardBreak", "hardBreak", "hardBreak", "b"];
    editor.view.dispatch(editor.state.tr.insertText("\n \n\n", bodyStart(editor) + 1));
    expect(shape()).toEqual(broken);
    // Undo and redo walk both steps one at a time, in both directions, and the pass stays out of
    // the way while they do: the line feeds an undo brings back are not broken again.
    const walk: [() => boolean, string[]][] = [
      [() => editor.commands.undo(), inserted],
      [() => editor.commands.undo(), ["ab"]],
      [() => editor.commands.redo(), inserted],
      [() => editor.commands.redo(), broken],
      [() => editor.commands.undo(), inserted],
    ];
    for (const [step, expected] of walk) {
      expect(step()).toBe(true);
      expect(shape()).toEqual(expected);
    }
    // Keys typed after the pass still make one undo step between them (the clock held, so a
    // slow machine cannot part them by the history's grouping delay).
    vi.useFakeTimers({ toFake: ["Date"] });
    onTestFinished(() => { vi.useRealTimers(); });
    editor.commands.redo();
    caret(editor, editor.state.doc.child(0).nodeSize + editor.state.doc.child(1).nodeSize - 1);
    type(editor, "cd");
    editor.commands.undo();
    expect(shape()).toEqual(broken);
  });
});

describe("links", () => {
  function link(editor: Editor): HTMLAnchorElement {
    return editor.view.dom.querySelector("a[href]")!;
  }

  it("Ctrl+click opens a link that leaves the note; a plain click never navigates; a file name opens nothing", () => {
    const { editor, opened } = editorFor("# T\n\n[site](www.example.org) and [x](notes.md)\n");
    const [site, file] = Array.from(editor.view.dom.querySelectorAll("a[href]"));
    const plain = new MouseEvent("click", { bubbles: true, cancelable: true });
    site!.dispatchEvent(plain);
    expect(plain.defaultPrevented).toBe(true);
    expect(opened).toEqual([]);
    site!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true }));
    file!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true }));
    expect(opened).toEqual(["www.example.org"]);
    expect(link(editor)).toBe(site);
  });

  it("the open button follows the link holding the caret and opens its address", () => {
    const { editor, opened } = editorFor("# T\n\nsee [site](https://x.org) then [file](notes.md)\n");
    const inside = bodyStart(editor) + "see si".length;
    caret(editor, inside);
    const button = editor.view.dom.querySelector<HTMLButtonElement>("button.qm-link-open")!;
    expect(button.getAttribute("aria-label")).toBe("Open link");
    button.click();
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatch(/^https:\/\/x\.org\/?$/);
    caret(editor, bodyStart(editor) + 1);
    expect(editor.view.dom.querySelector("button.qm-link-open")).toBeNull();
    caret(editor, editor.state.doc.content.size - 3);
    expect(editor.view.dom.querySelector("button.qm-link-open")).toBeNull();
  });
});
