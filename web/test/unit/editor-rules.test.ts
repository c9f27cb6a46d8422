// @vitest-environment jsdom
import { Editor } from "@tiptap/core";
import { history, undo } from "@tiptap/pm/history";
import { EditorState } from "@tiptap/pm/state";
import { afterEach, describe, expect, it, vi } from "vitest";
import { editorExtensions, openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";
import { lossyReload, RELOAD_META } from "../../main/editor/lossy-reload.ts";
import { QmTitleLine } from "../../main/editor/title-line.ts";
import { typewriterTarget } from "../../main/editor/typewriter.ts";

const editors: Editor[] = [];

function editorFor(text: string, onLeave = () => {}) {
  const editor = new Editor({
    extensions: [...editorExtensions, QmTitleLine.configure({ onLeave, titlePlaceholder: () => "Untitled", bodyPlaceholder: () => "Start writing…" })],
    content: openMarkdownSession(text).doc.toJSON(),
  });
  editors.push(editor);
  return editor;
}

/** A key press as the view receives it. */
function press(editor: Editor, key: string): boolean {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  return editor.view.someProp("handleKeyDown", (handle) => handle(editor.view, event)) ?? false;
}

const markdownOf = (editor: Editor) => serializeMarkdown(openMarkdownSession("").session, editor.state.doc).text;

afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
});

describe("title line", () => {
  it.each([
    ["at the end moves into the next paragraph", "# Plan\n\nbody\n", 5, "# Plan\n\nbody\n", "body"],
    ["in the middle cuts the rest into a new paragraph", "# Planahead\n\nbody\n", 5, "# Plan\n\nahead\n\nbody\n", "ahead"],
    ["with nothing after adds a paragraph", "# Plan\n", 5, "# Plan\n", ""],
  ])("Enter %s", (_name, text, caret, expected, caretBlock) => {
    const editor = editorFor(text);
    editor.commands.setTextSelection(caret);
    expect(press(editor, "Enter")).toBe(true);
    expect(markdownOf(editor).trimEnd()).toBe(expected.trimEnd());
    expect(editor.state.selection.$from.parent.textContent).toBe(caretBlock);
    expect(editor.state.selection.$from.depth).toBe(1);
  });

  it("keeps the title first and refuses to wrap it", () => {
    const editor = editorFor("# Plan\n\nbody\n");
    editor.commands.setTextSelection(3);
    editor.commands.toggleBlockquote();
    expect(editor.state.doc.firstChild!.type.name).toBe("title");
    const { tr } = editor.state;
    editor.view.dispatch(tr.delete(0, editor.state.doc.firstChild!.nodeSize));
    expect(editor.state.doc.firstChild!.type.name).toBe("title");
    expect(editor.state.doc.firstChild!.textContent).toBe("");
  });

  it("tells the page when the caret leaves the title line, and marks empty lines with placeholders", () => {
    const onLeave = vi.fn();
    const editor = editorFor("# Plan\n\nbody\n", onLeave);
    editor.commands.setTextSelection(3);
    editor.commands.setTextSelection(4);
    expect(onLeave).not.toHaveBeenCalled();
    editor.commands.setTextSelection(10);
    expect(onLeave).toHaveBeenCalledTimes(1);
    const blank = editorFor("");
    const ghosts = [...blank.view.dom.querySelectorAll(".qm-editor__empty")].map((node) => node.getAttribute("data-placeholder"));
    expect(ghosts).toEqual(["Untitled", "Start writing…"]);
  });
});

describe("lossy reload", () => {
  it("shows the saved form of the unwritable block only, outside the undo history", () => {
    const text = "# T\n\nBefore\n\n| a | b |\n| --- | --- |\n| c | d |\n\nAfter\n";
    const { session, doc } = openMarkdownSession(text);
    // A plain state: the live editor's shape pass would flatten the line feed this test puts into a cell.
    let state = EditorState.create({ doc, plugins: [history()] });
    state = state.apply(state.tr.insertText("X", 4));
    let cell = -1;
    state.doc.descendants((node, pos) => {
      if (node.isText && node.text === "c") cell = pos;
    });
    state = state.apply(state.tr.insertText("c\nline", cell, cell + 1));
    const before = state.doc;
    const { text: saved, stats } = serializeMarkdown(session, before, { granularity: "item" });
    expect(stats.mode).toBe("lossy");
    expect(saved).toContain("| c line | d |");
    const tr = lossyReload(state, saved, stats.unrepresentable)!;
    expect(tr.getMeta(RELOAD_META)).toBe(true);
    state = state.apply(tr);
    expect(state.doc.textContent).toContain("c line");
    expect([0, 1, 3].map((index) => state.doc.child(index))).toEqual([0, 1, 3].map((index) => before.child(index)));
    undo(state, (undone) => {
      state = state.apply(undone);
    });
    expect(state.doc.textContent).not.toContain("c\nline");
    expect(state.doc.child(1).textContent).toBe("XBefore");
    expect(state.doc.textContent).toContain("c line");
  });

  it("replaces the whole content when the block structure differs", () => {
    const editor = editorFor("# T\n\none\n");
    const state = editor.state;
    const tr = lossyReload(state, "# T\n\none\n\ntwo\n", [1])!;
    expect(tr.doc.childCount).toBe(3);
    expect(lossyReload(state, "# T\n\none\n", [1])).toBeNull();
  });
});

describe("typewriter target", () => {
  const box = { top: 100, height: 1000, scrollTop: 500, scrollHeight: 5000, clientHeight: 1000 };
  it.each([
    ["caret below the reading line scrolls down", { top: 900, bottom: 920 }, 500 + 910 - 550],
    ["caret on the reading line needs nothing", { top: 540, bottom: 560 }, null],
    ["never above the top", { top: 0, bottom: 20 }, 0],
    ["never past the end", { top: 99_000, bottom: 99_020 }, 4000],
  ])("%s", (_name, caret, expected) => {
    expect(typewriterTarget(box, caret)).toBe(expected);
  });

  it("a view without height is left alone", () => {
    expect(typewriterTarget({ ...box, height: 0 }, { top: 900, bottom: 920 })).toBeNull();
  });
});

