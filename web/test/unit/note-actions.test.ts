// @vitest-environment jsdom
// The note page's sources for copies and exports, and its word target through renames.
import { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createMockBackend } from "../../shared/mock/mock-backend.ts";
import { MockRuntime } from "../../shared/mock/runtime.ts";
import { clearAutosaves } from "../../main/autosave/autosave.ts";
import { liveEditorExtensions } from "../../main/editor/live-extensions.ts";
import { NotePageModel } from "../../main/editor/note-page-model.ts";
import { WorkspaceStore } from "../../main/ground/workspace-store.ts";

vi.stubGlobal("ResizeObserver", class {
  observe() {}
  unobserve() {}
  disconnect() {}
});

const models: NotePageModel[] = [];
const editors: Editor[] = [];

afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
  while (models.length) models.pop()!.unmount();
  clearAutosaves();
  localStorage.clear();
});

async function open(files: Record<string, string>, path: string) {
  const runtime = new MockRuntime({ storage: null, search: "?fixture=empty" });
  await runtime.call("workspaceInfo", {});
  for (const [name, content] of Object.entries(files)) runtime.fs.write(name, content, 0);
  const backend = createMockBackend(runtime, "");
  const model = new NotePageModel(backend, path, false);
  models.push(model);
  model.mount();
  await vi.waitFor(() => expect(model.snapshot().load).toBe("ready"));
  const editor = new Editor({
    extensions: liveEditorExtensions({ titlePlaceholder: () => "", bodyPlaceholder: () => "", onTitleLeave: () => {} }),
    onBeforeCreate: ({ editor: created }) => model.seedEditor(created),
    onUpdate: ({ editor: changed }) => model.onChange(changed.state.doc),
  });
  editors.push(editor);
  model.attachEditor(editor);
  return { runtime, model, editor };
}

/** Selects `text`, or from the start of its part before a NUL to the end of the part after it. */
function select(editor: Editor, text: string): void {
  const at = (needle: string) => {
    let found = -1;
    editor.state.doc.descendants((node, pos) => {
      if (found < 0 && node.isText && node.text!.includes(needle)) found = pos + node.text!.indexOf(needle);
    });
    return found;
  };
  const [first, last = first] = text.split("\u0000") as [string, string?];
  const from = at(first);
  const to = at(last!) + last!.length;
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to)));
}

describe("copy source", () => {
  it.each([
    ["a selection inside a list item stays a list item, cut to the selection", "# N\n\n- one two three\n- other\n", "two", "- two"],
    ["a reference link still resolves", "# N\n\nsee [the site][s] here\n\n[s]: https://example.com\n", "the site",
      "[the site](https://example.com)"],
    ["across two list items: both items, each cut", "# N\n\n1. one two\n2. three four\n", "two\u0000three", "1. two\n2. three"],
    ["inside a quote's paragraph", "# N\n\n> quoted words here\n", "words", "> words"],
  ])("%s", async (_name, text, selected, expected) => {
    const { model, editor } = await open({ "Dir/N.md": text }, "Dir/N.md");
    select(editor, selected);
    expect(model.copySource()).toEqual({ markdown: expected, baseDir: "Dir" });
  });

  it("without a selection: the whole note as last typed, title line included", async () => {
    const { model, editor } = await open({ "N.md": "# N\n\nbody\n" }, "N.md");
    editor.commands.insertContentAt(editor.state.doc.content.size - 1, " more");
    expect(model.copySource()).toEqual({ markdown: "# N\n\nbody more\n", baseDir: "" });
  });

  it("the export source is saved first, whole even with a selection, titled by the file name", async () => {
    const { runtime, model, editor } = await open({ "Dir/Plan.md": "# Plan\n\nbody\n" }, "Dir/Plan.md");
    editor.commands.insertContentAt(editor.state.doc.content.size - 1, " more");
    select(editor, "body");
    expect(await model.exportSource()).toEqual({ markdown: "# Plan\n\nbody more\n", baseDir: "Dir", title: "Plan" });
    expect(runtime.fs.read("Dir/Plan.md")!.content).toBe("# Plan\n\nbody more\n");
  });
});

describe("word target", () => {
  it("set while a rename from the title is on its way, it lands on the new name", async () => {
    const { runtime, model, editor } = await open({ "Old.md": "# Old\n\nbody\n" }, "Old.md");
    const release = runtime.hold("noteRename");
    editor.view.dispatch(editor.state.tr.insertText("er", 4));
    const renamed = model.renameFromTitle();
    await vi.waitFor(() => expect(runtime.calls.some(([method]) => method === "noteRename")).toBe(true));
    const stored = model.setTarget(500);
    release();
    await renamed;
    await stored;
    expect(JSON.parse(runtime.fs.read(".quillmere/state.json")!.content).targets).toEqual({ "Older.md": 500 });
    expect(WorkspaceStore.getState().targets).toEqual({ "Older.md": 500 });
  });

  it("an answer after the page left still updates the store", async () => {
    const { runtime, model } = await open({ "N.md": "# N\n\nbody\n" }, "N.md");
    const release = runtime.hold("stateSetTarget");
    const stored = model.setTarget(42);
    model.unmount();
    release();
    await stored;
    expect(WorkspaceStore.getState().targets).toEqual({ "N.md": 42 });
  });
});
