// @vitest-environment jsdom
import { Editor } from "@tiptap/core";
import { EditorState, TextSelection } from "@tiptap/pm/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openMarkdownSession } from "../../shared/markdown/index.ts";
import { createMockBackend } from "../../shared/mock/mock-backend.ts";
import { MockRuntime } from "../../shared/mock/runtime.ts";
import { clearAutosaves } from "../../main/autosave/autosave.ts";
import { setFilesEnv } from "../../main/files/env.ts";
import {
  captureInsertPoint, chooseCaptureToInsert, fragmentKey, insertCapture, type FragmentEventKind,
} from "../../main/editor/fragment-drop.ts";
import { liveEditorExtensions } from "../../main/editor/live-extensions.ts";
import { RELOAD_META } from "../../main/editor/lossy-reload.ts";
import { NotePageModel } from "../../main/editor/note-page-model.ts";

vi.stubGlobal("ResizeObserver", class {
  observe() {}
  unobserve() {}
  disconnect() {}
});

const editors: Editor[] = [];
let toasts: { message: string; undo: (() => void) | null }[] = [];
beforeEach(() => {
  toasts = [];
  setFilesEnv({
    text: (key) => (key === "capture.inserted" ? "Inserted a capture" : key),
    resultToast: (message, undo) => toasts.push({ message, undo: undo ?? null }),
  });
});
afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
  clearAutosaves();
  setFilesEnv(null);
  localStorage.clear();
});

function bareEditor(text: string, events: [number, FragmentEventKind][] = []) {
  const editor = new Editor({
    extensions: liveEditorExtensions({
      titlePlaceholder: () => "", bodyPlaceholder: () => "", onTitleLeave: () => {},
      onFragmentEvent: (id, kind) => events.push([id, kind]),
    }),
    content: openMarkdownSession(text).doc.toJSON(),
  });
  editors.push(editor);
  return editor;
}

async function page(files: Record<string, string>, notePath: string) {
  const runtime = new MockRuntime({ storage: null, search: "?fixture=empty" });
  await runtime.call("workspaceInfo", {});
  for (const [path, content] of Object.entries(files)) runtime.fs.write(path, content, 0);
  const model = new NotePageModel(createMockBackend(runtime, ""), notePath, false);
  model.mount();
  await vi.waitFor(() => expect(model.snapshot().load).toBe("ready"));
  const editor = new Editor({
    extensions: liveEditorExtensions({
      titlePlaceholder: () => "", bodyPlaceholder: () => "", onTitleLeave: () => {},
      onFragmentEvent: (id, kind) => model.onFragmentEvent(id, kind),
    }),
    onBeforeCreate: ({ editor: created }) => model.seedEditor(created),
    onUpdate: ({ editor: changed, transaction }) => {
      if (!transaction.getMeta(RELOAD_META)) model.onChange(changed.state.doc);
    },
  });
  editors.push(editor);
  model.attachEditor(editor);
  return { runtime, model, editor };
}

const caretAtEnd = (editor: Editor) =>
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, editor.state.doc.content.size - 1)));

const trashed = (runtime: MockRuntime) => runtime.fs.read("Inbox/idea.md") === undefined;

describe("inserting a capture", () => {
  const files = { "Plan.md": "# Plan\n\nfirst\n\nlast\n", "Inbox/idea.md": "---\ntags: x\n---\nThe idea\n" };

  it("replaces the empty paragraph at the caret, trashes the capture with an Undo that puts both back", async () => {
    const { runtime, model, editor } = await page(files, "Plan.md");
    editor.commands.insertContentAt(editor.state.doc.content.size, { type: "paragraph" });
    caretAtEnd(editor);
    await model.insertFragment("Inbox/idea.md", captureInsertPoint(editor.state), false, false);
    await vi.waitFor(() => expect(toasts.map((toast) => toast.message)).toEqual(["Inserted a capture"]));
    expect(runtime.fs.read("Plan.md")!.content).toBe("# Plan\n\nfirst\n\nlast\n\nThe idea\n");
    expect(trashed(runtime)).toBe(true);

    toasts[0]!.undo!();
    expect(editor.state.doc.textContent).toBe("Planfirstlast");
    await vi.waitFor(() => expect(runtime.fs.read("Inbox/idea.md")?.content).toBe(files["Inbox/idea.md"]), { timeout: 4000 });
    model.unmount();
  });

  it("Ctrl+Z in the editor restores the capture, Ctrl+Shift+Z trashes it again", async () => {
    const { runtime, model, editor } = await page(files, "Plan.md");
    caretAtEnd(editor);
    await model.insertFragment("Inbox/idea.md", captureInsertPoint(editor.state), false, false);
    await vi.waitFor(() => expect(trashed(runtime)).toBe(true));
    editor.commands.undo();
    await vi.waitFor(() => expect(runtime.fs.read("Inbox/idea.md")?.content).toBe(files["Inbox/idea.md"]));
    editor.commands.redo();
    expect(editor.state.doc.textContent).toContain("The idea");
    await vi.waitFor(() => expect(runtime.fs.read("Inbox/idea.md")).toBeUndefined());
    model.unmount();
  });

  it("a kept capture (Alt or Ctrl at the drop) stays, with no toast", async () => {
    const { runtime, model, editor } = await page(files, "Plan.md");
    await model.insertFragment("Inbox/idea.md", { pos: editor.state.doc.content.size, replaceEmpty: false }, true, true);
    await model.autosave!.flush();
    expect(runtime.fs.read("Plan.md")!.content).toContain("The idea");
    expect(runtime.fs.read("Inbox/idea.md")).toBeDefined();
    expect(toasts).toEqual([]);
  });

  it("a note that could not be saved keeps the capture where it is, without a toast", async () => {
    const { runtime, model, editor } = await page(files, "Plan.md");
    vi.spyOn(console, "error").mockImplementation(() => {});
    runtime.failNext("noteSave", "io", 10);
    await model.insertFragment("Inbox/idea.md", { pos: editor.state.doc.content.size, replaceEmpty: false }, false, false);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(editor.state.doc.textContent).toContain("The idea");
    expect(runtime.fs.read("Inbox/idea.md")?.content).toBe(files["Inbox/idea.md"]);
    expect(toasts).toEqual([]);
  });

  it("a capture's picture is copied next to the note and its reference follows", async () => {
    const png = "\x89PNG\r\n\x1a\n" + "\0".repeat(8);
    const { runtime, model, editor } = await page({
      "Projects/Plan.md": "# Plan\n\ntext\n",
      "Inbox/pic.md": "![](assets/p.png)\n",
      "Inbox/assets/p.png": png,
      "Projects/assets/p.png": "\x89PNG\r\n\x1a\nother",
    }, "Projects/Plan.md");
    await model.insertFragment("Inbox/pic.md", { pos: editor.state.doc.content.size, replaceEmpty: false }, true, false);
    await model.autosave!.flush();
    expect(runtime.fs.read("Projects/assets/p-2.png")?.content).toBe(png);
    expect(runtime.fs.read("Projects/Plan.md")!.content).toBe("# Plan\n\ntext\n\n![](assets/p-2.png)\n");
  });
});

describe("inserted ranges", () => {
  it("are tracked through undo and redo; an edit elsewhere after an undo ends them", () => {
    const events: [number, FragmentEventKind][] = [];
    const editor = bareEditor("# T\n\na\n", events);
    const inserted = insertCapture(editor.view, editor.state.doc.content.size, "b\n\nc\n", { replaceEmpty: false, focus: false })!;
    const record = () => fragmentKey.getState(editor.state)!.records.get(inserted.id);
    expect(record()).toMatchObject({ present: true, from: inserted.from, to: inserted.to });
    editor.commands.undo();
    expect(record()?.present).toBe(false);
    editor.commands.redo();
    expect(record()).toMatchObject({ present: true, from: inserted.from, to: inserted.to });
    editor.commands.insertContentAt(1, "x");
    editor.commands.undo();
    editor.commands.undo();
    editor.view.dispatch(editor.state.tr.insertText("y", 2));
    expect(record()).toBeUndefined();
    expect(events.map(([, kind]) => kind)).toEqual(["undone", "redone", "edited", "undone", "gone"]);
  });

  it.each([
    ["an empty note's lone paragraph gives way", "# T\n", 0, false, "# T\n\nnew"],
    ["an empty paragraph at the spot gives way when asked", "# T\n\na\n\n&nbsp;\n", -1, true, "# T\n\na\n\nnew"],
    ["a spot inside a block moves after it", "# T\n\nabc\n\nz\n", 7, false, "# T\n\nabc\n\nnew\n\nz"],
  ])("%s", (_name, text, pos, replaceEmpty, expected) => {
    const editor = bareEditor(text);
    if (pos < 0) {
      // Empty the last paragraph: the spot is its start.
      const last = editor.state.doc.content.size - editor.state.doc.lastChild!.nodeSize;
      editor.view.dispatch(editor.state.tr.delete(last + 1, editor.state.doc.content.size - 1));
      pos = last;
    }
    insertCapture(editor.view, pos, "new", { replaceEmpty, focus: false });
    expect(editor.state.doc.textBetween(0, editor.state.doc.content.size, "\n\n")).toBe(expected.replace(/^# /, ""));
  });
});

describe("where captures go", () => {
  it("at the caret: after the title, into an empty paragraph, or after the caret's block", () => {
    const editor = bareEditor("# T\n\nabc\n");
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 2)));
    expect(captureInsertPoint(editor.state)).toEqual({ pos: 3, replaceEmpty: false });
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 5)));
    expect(captureInsertPoint(editor.state)).toEqual({ pos: editor.state.doc.content.size, replaceEmpty: false });
  });

  it("fragment.insert takes the focused card's capture, else the newest, never the open note", () => {
    const captures = [{ path: "Inbox/new.md" }, { path: "Inbox/old.md" }];
    const card = document.createElement("div");
    card.className = "qm-frag";
    card.setAttribute("data-path", "Inbox/old.md");
    const button = card.appendChild(document.createElement("button"));
    expect(chooseCaptureToInsert(captures, null, button)).toBe("Inbox/old.md");
    expect(chooseCaptureToInsert(captures, null, null)).toBe("Inbox/new.md");
    expect(chooseCaptureToInsert(captures, "Inbox/new.md", null)).toBe("Inbox/old.md");
    expect(chooseCaptureToInsert([], null, null)).toBeNull();
  });

  it("a document replaced from outside leaves no record behind", () => {
    const editor = bareEditor("# T\n\na\n");
    insertCapture(editor.view, editor.state.doc.content.size, "b", { replaceEmpty: false, focus: false });
    editor.view.updateState(EditorState.create({ doc: editor.state.doc, plugins: editor.state.plugins }));
    expect(fragmentKey.getState(editor.state)!.records.size).toBe(0);
  });
});
