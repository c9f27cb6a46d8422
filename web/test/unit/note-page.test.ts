// @vitest-environment jsdom
import { Editor } from "@tiptap/core";
import { EditorState } from "@tiptap/pm/state";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createMockBackend } from "../../shared/mock/mock-backend.ts";
import { MockRuntime } from "../../shared/mock/runtime.ts";
import { clearAutosaves } from "../../main/autosave/autosave.ts";
import { liveEditorExtensions } from "../../main/editor/live-extensions.ts";
import { RELOAD_META } from "../../main/editor/lossy-reload.ts";
import { NotePageModel } from "../../main/editor/note-page-model.ts";
import { broadcastWorkspaceChange } from "../../main/ground/workspace-store.ts";
import { liveTitle } from "../../main/library/display-title.ts";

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

function editorFor(model: NotePageModel): Editor {
  const editor = new Editor({
    extensions: liveEditorExtensions({ titlePlaceholder: () => "", bodyPlaceholder: () => "", onTitleLeave: () => {} }),
    onBeforeCreate: ({ editor: created }) => model.seedEditor(created),
    onUpdate: ({ editor: changed, transaction }) => {
      if (!transaction.getMeta(RELOAD_META)) model.onChange(changed.state.doc);
    },
  });
  editors.push(editor);
  model.attachEditor(editor);
  return editor;
}

it("a re-read that answers after a save started or ended is dropped: the editor keeps the typed text", async () => {
  const runtime = new MockRuntime({ storage: null, search: "?fixture=empty" });
  await runtime.call("workspaceInfo", {});
  runtime.fs.write("T.md", "# T\n\nHello\n", 0);
  const backend = createMockBackend(runtime, "");
  const reads: Promise<unknown>[] = [];
  const read = backend.noteRead.bind(backend);
  backend.noteRead = (args) => {
    const answer = read(args);
    reads.push(answer);
    return answer;
  };
  const model = new NotePageModel(backend, "T.md", false);
  model.mount();
  await vi.waitFor(() => expect(model.snapshot().load).toBe("ready"));
  const editor = editorFor(model);
  editor.commands.insertContentAt(editor.state.doc.content.size - 1, " mine");

  // Another program appends; the page's re-read sees that version but answers slowly.
  runtime.fs.write("T.md", "# T\n\nHello\n\nappended\n", 1);
  const slow = runtime.holdNextAnswer("noteRead");
  broadcastWorkspaceChange(["T.md"]);
  expect(reads).toHaveLength(2);
  // Meanwhile the save meets that version, merges it and writes the merge.
  await model.autosave!.flush();
  const merged = "# T\n\nHello mine\n\nappended\n";
  expect(runtime.fs.read("T.md")!.content).toBe(merged);
  slow();
  await reads[1];
  await Promise.resolve();

  expect(editor.state.doc.textContent).toBe("THello mineappended");
  expect(model.autosave!.isDirty).toBe(false);
  editor.commands.insertContentAt(editor.state.doc.content.size - 1, "!");
  await model.autosave!.flush();
  expect(runtime.fs.read("T.md")!.content).toBe("# T\n\nHello mine\n\nappended!\n");
  expect([...runtime.fs.files.keys()].filter((path) => path.endsWith(".md"))).toEqual(["T.md"]);
  model.unmount();
});

/** A page on "T.md" holding `text`, read and ready for its editor. */
async function readyPage(text: string): Promise<{ runtime: MockRuntime; model: NotePageModel }> {
  const runtime = new MockRuntime({ storage: null, search: "?fixture=empty" });
  await runtime.call("workspaceInfo", {});
  runtime.fs.write("T.md", text, 0);
  const model = new NotePageModel(createMockBackend(runtime, ""), "T.md", false);
  model.mount();
  await vi.waitFor(() => expect(model.snapshot().load).toBe("ready"));
  return { runtime, model };
}

it("a lossy save writes the candidate, shows its form of the block outside the undo history, and says so", async () => {
  const { runtime, model } = await readyPage("# T\n\nBefore\n\n| a | b |\n| --- | --- |\n| c | d |\n\nAfter\n");
  const editor = editorFor(model);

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

it("reads the note into the editor's own schema, also a version from disk that came before the editor", async () => {
  const { runtime, model } = await readyPage("# Old\n\nbody\n");
  // Another program rewrites the note before the page has built its editor.
  const outside = "# Plan\n\n- [ ] New *text* [x][r]\n\n[r]: /a\n";
  runtime.fs.write("T.md", outside, 1);
  broadcastWorkspaceChange(["T.md"]);
  await vi.waitFor(() => expect(model.snapshot().initial).toBe(outside));

  const editor = editorFor(model);
  const foreign: string[] = [];
  editor.state.doc.descendants((node) => {
    for (const type of [node.type, ...node.marks.map((mark) => mark.type)]) if (type.schema !== editor.schema) foreign.push(type.name);
  });
  expect(foreign).toEqual([]);
  expect(editor.state.doc.textContent).toBe("PlanNew text x");
  expect(liveTitle.getState()).toMatchObject({ owner: model, title: "Plan" });

  // Markdown typed at a line's start still makes a heading: the editor's rules know the nodes.
  editor.commands.insertContentAt(editor.state.doc.content.size, { type: "paragraph" });
  editor.commands.setTextSelection(editor.state.doc.content.size - 1);
  for (const char of "## Next") {
    const { from, to } = editor.state.selection;
    const handled = editor.view.someProp("handleTextInput", (handle) => handle(editor.view, from, to, char, () => editor.state.tr.insertText(char, from, to)));
    if (!handled) editor.view.dispatch(editor.state.tr.insertText(char, from, to));
  }
  expect(editor.state.doc.lastChild!.type.name).toBe("heading");
  await model.autosave!.flush();
  expect(runtime.fs.read("T.md")!.content).toBe(`${outside}\n## Next\n`);
  model.unmount();
});

it("an editor built again after another program's version was shown opens that version, and saves on top of it", async () => {
  const { runtime, model } = await readyPage("# T\n\nmine\n");
  editorFor(model);
  const outside = "# T\n\ntheirs\n\nmore\n";
  runtime.fs.write("T.md", outside, 1);
  broadcastWorkspaceChange(["T.md"]);
  await vi.waitFor(() => expect(model.editor!.state.doc.textContent).toBe("Ttheirsmore"));

  // The page draws its editor again (a second editor for the same page).
  editors.pop()!.destroy();
  const again = editorFor(model);
  expect(again.state.doc.textContent).toBe("Ttheirsmore");
  again.commands.insertContentAt(again.state.doc.content.size - 1, "!");
  await model.autosave!.flush();
  expect(runtime.fs.read("T.md")!.content).toBe("# T\n\ntheirs\n\nmore!\n");
  model.unmount();
});

describe("after another version of the note is shown, the next key lands where the caret was", () => {
  /** The position right after the first `text` in the editor's document. */
  const after = (editor: Editor, text: string) => {
    let found = -1;
    editor.state.doc.descendants((node, pos) => {
      const index = found < 0 && node.isText ? node.text!.indexOf(text) : -1;
      if (index >= 0) found = pos + index + text.length;
    });
    if (found < 0) throw new Error(`no ${text}`);
    return found;
  };
  const rows: { name: string; note: string; caret: string; saved: boolean; theirs: string; shows: string; file: string }[] = [
    {
      name: "a paragraph put in before the caret",
      note: "# Caret\n\nalpha line\n\nbeta line\n",
      caret: "beta line",
      saved: true,
      theirs: "# Caret\n\nfrom another device, a longer line\n\nalpha line\n\nbeta lineX\n",
      shows: "from another device",
      file: "# Caret\n\nfrom another device, a longer line\n\nalpha line\n\nbeta lineXY\n",
    },
    {
      name: "a change after the caret",
      note: "# Caret\n\nalpha line\n\nbeta line\n",
      caret: "alpha line",
      saved: true,
      theirs: "# Caret\n\nalpha lineX\n\nbeta line, longer now\n",
      shows: "longer now",
      file: "# Caret\n\nalpha lineXY\n\nbeta line, longer now\n",
    },
    {
      name: "the caret's own text rewritten around it: the key goes after the new text",
      note: "# Caret\n\nalpha line\n\nbeta line\n",
      caret: "alpha",
      saved: true,
      theirs: "# Caret\n\nsomething new\n\nbeta line\n",
      shows: "something new",
      file: "# Caret\n\nsomething newY\n\nbeta line\n",
    },
    {
      // The key not yet saved meets the definition appended elsewhere; the merge turns the text before it into a link.
      name: "a merge with the key not yet saved",
      note: "# Caret\n\nSee [g] here.\n\nbeta line\n\ngamma line\n",
      caret: "beta line",
      saved: false,
      theirs: "# Caret\n\nSee [g] here.\n\nbeta line\n\ngamma line\n\n[g]: https://example.org\n",
      shows: "See g here.",
      file: "# Caret\n\nSee [g] here.\n\nbeta lineXY\n\ngamma line\n\n[g]: https://example.org\n",
    },
  ];
  for (const row of rows) {
    it(row.name, async () => {
      const { runtime, model } = await readyPage(row.note);
      const editor = editorFor(model);
      editor.commands.setTextSelection(after(editor, row.caret));
      editor.commands.insertContent("X");
      if (row.saved) await model.autosave!.flush();

      runtime.fs.write("T.md", row.theirs, 1);
      broadcastWorkspaceChange(["T.md"]);
      await vi.waitFor(() => {
        expect(editor.state.doc.textContent).toContain(row.shows);
        expect(model.autosave!.busy).toBe(false);
      });
      editor.commands.insertContent("Y");
      await model.autosave!.flush();
      expect(runtime.fs.read("T.md")!.content).toBe(row.file);
      expect([...runtime.fs.files.keys()].filter((path) => path.endsWith(".md"))).toEqual(["T.md"]);
      model.unmount();
    });
  }
});
