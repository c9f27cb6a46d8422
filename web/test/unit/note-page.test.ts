// @vitest-environment jsdom
import { Editor } from "@tiptap/core";
import { EditorState } from "@tiptap/pm/state";
import { afterEach, expect, it, vi } from "vitest";
import { createMockBackend } from "../../shared/mock/mock-backend.ts";
import { MockRuntime } from "../../shared/mock/runtime.ts";
import { clearAutosaves } from "../../main/autosave/autosave.ts";
import { liveEditorExtensions } from "../../main/editor/live-extensions.ts";
import { RELOAD_META } from "../../main/editor/lossy-reload.ts";
import { NotePageModel } from "../../main/editor/note-page-model.ts";

const editors: Editor[] = [];

// jsdom has no layout; the table grips only watch sizes.
vi.stubGlobal("ResizeObserver", class {
  observe() {}
  unobserve() {}
  disconnect() {}
});

afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
  clearAutosaves();
  localStorage.clear();
});

it("a lossy save writes the candidate, shows its form of the block outside the undo history, and says so", async () => {
  const runtime = new MockRuntime({ storage: null, search: "?fixture=empty" });
  await runtime.call("workspaceInfo", {});
  runtime.fs.write("T.md", "# T\n\nBefore\n\n| a | b |\n| --- | --- |\n| c | d |\n\nAfter\n", 0);
  const model = new NotePageModel(createMockBackend(runtime, ""), "T.md", false);
  model.mount();
  await vi.waitFor(() => expect(model.snapshot().load).toBe("ready"));
  const editor = new Editor({
    extensions: liveEditorExtensions({ titlePlaceholder: () => "", bodyPlaceholder: () => "", onTitleLeave: () => {} }),
    content: model.snapshot().initial!,
    onUpdate: ({ editor: changed, transaction }) => {
      if (!transaction.getMeta(RELOAD_META)) model.onChange(changed.state.doc);
    },
  });
  editors.push(editor);
  model.attachEditor(editor);

  editor.commands.insertContentAt(4, "X");
  let cell = -1;
  editor.state.doc.descendants((node, pos) => {
    if (node.isText && node.text === "c") cell = pos;
  });
  // A line feed in a cell, set past the shape pass that would flatten it: it has no pipe-table form.
  const broken = editor.state.tr.insertText("c\nline", cell, cell + 1).doc;
  editor.view.updateState(EditorState.create({ doc: broken, plugins: editor.state.plugins }));
  model.onChange(editor.state.doc);
  await model.autosave!.flush();

  expect(runtime.fs.read("T.md")!.content).toBe("# T\n\nXBefore\n\n| a | b |\n| --- | --- |\n| c line | d |\n\nAfter\n");
  expect(model.snapshot().notice).toBe("lossy");
  expect(editor.state.doc.textContent).toContain("c line");
  editor.commands.undo();
  expect(editor.state.doc.textContent).not.toContain("c\nline");

  editor.commands.insertContentAt(editor.state.doc.content.size - 1, "!");
  await model.autosave!.flush();
  expect(model.snapshot().notice).toBeNull();
  expect(runtime.fs.read("T.md")!.content).toContain("After!");
  model.unmount();
});
