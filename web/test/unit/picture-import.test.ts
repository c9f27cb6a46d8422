// @vitest-environment jsdom
import { Editor } from "@tiptap/core";
import { EditorState, NodeSelection, TextSelection } from "@tiptap/pm/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";
import { createMockBackend } from "../../shared/mock/mock-backend.ts";
import { MockRuntime } from "../../shared/mock/runtime.ts";
import { liveEditorExtensions } from "../../main/editor/live-extensions.ts";
import { importPictures, pasteInsertionPoint, type PictureImportHost } from "../../main/editor/picture-import.ts";
import { ToastStore } from "../../main/status/toasts.ts";

vi.stubGlobal("ResizeObserver", class {
  observe() {}
  unobserve() {}
  disconnect() {}
});

const PNG = "\x89PNG\r\n\x1a\n" + "\0".repeat(16);
const picture = (name: string, bytes = PNG) => new File([Uint8Array.from(bytes, (c) => c.charCodeAt(0))], name, { type: "image/png" });

const editors: Editor[] = [];
let toasts: string[] = [];
let unsubscribe = () => {};
beforeEach(() => {
  toasts = [];
  unsubscribe = ToastStore.subscribe((state) => {
    if (state.current) toasts.push(state.current.message);
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  unsubscribe();
  while (editors.length) editors.pop()!.destroy();
});

function editorFor(text: string) {
  const { session, doc } = openMarkdownSession(text);
  const editor = new Editor({ extensions: liveEditorExtensions({ titlePlaceholder: () => "", bodyPlaceholder: () => "", onTitleLeave: () => {} }), content: doc.toJSON() });
  editors.push(editor);
  return { editor, saved: () => serializeMarkdown(session, editor.state.doc).text };
}

/** A caret just after the first occurrence of `text`. */
function caretAfter(editor: Editor, text: string): number {
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (found < 0 && node.isText && node.text!.includes(text)) found = pos + node.text!.indexOf(text) + text.length;
  });
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, found)));
  return found;
}

async function mockWorkspace() {
  const runtime = new MockRuntime({ storage: null, search: "?fixture=empty" });
  await runtime.call("workspaceInfo", {});
  runtime.fs.write("Projects/Plan.md", "# Plan\n\nbefore after\n", 0);
  return { runtime, backend: createMockBackend(runtime, "") };
}

/** A backend that answers each import only when told; `dropped` is its record of the last drop. */
function heldBackend(dropped: string[] | Error = []) {
  const requests: { name: string; answer: (path: string) => void }[] = [];
  const held = (name: string) => new Promise<{ path: string }>((resolve) => requests.push({ name, answer: (path) => resolve({ path }) }));
  const backend: PictureImportHost = {
    assetImport: ({ name }) => held(name),
    assetImportFile: ({ url }) => held(url),
    droppedFiles: async () => {
      if (dropped instanceof Error) throw dropped;
      return { urls: dropped };
    },
  };
  return { backend, requests };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("picture import", () => {
  it("a pasted PNG lands in the note's assets folder and at the caret; the same bytes again reuse the file", async () => {
    const { runtime, backend } = await mockWorkspace();
    const { editor, saved } = editorFor("# Plan\n\nbefore after\n");
    await importPictures(backend, editor, "Projects", [picture("shot.png")], caretAfter(editor, "before "));
    expect(runtime.fs.read("Projects/assets/shot.png")?.content).toBe(PNG);
    expect(saved()).toBe("# Plan\n\nbefore ![](assets/shot.png)after\n");
    await importPictures(backend, editor, "Projects", [picture("shot.png")], caretAfter(editor, "after"));
    expect(saved()).toBe("# Plan\n\nbefore ![](assets/shot.png)after![](assets/shot.png)\n");
    expect(runtime.fs.list("Projects/assets")).toEqual(["shot.png"]);
    expect(toasts).toEqual([]);
  });

  it("pictures dropped together land in drop order at the drop point, below a line typed meanwhile", async () => {
    const { backend, requests } = heldBackend();
    const { editor, saved } = editorFor("# Plan\n\nabove\n\nbelow\n");
    const point = caretAfter(editor, "below");
    const done = importPictures(backend, editor, "", [picture("a.png"), picture("b.png"), picture("c.png")], point);
    await settle();
    editor.view.dispatch(editor.state.tr.insertText(" typed", caretAfter(editor, "above")));
    for (const [index, name] of ["a", "b", "c"].entries()) {
      await vi.waitFor(() => expect(requests.length).toBe(index + 1));
      requests[index]!.answer(`assets/${name}.png`);
    }
    await done;
    expect(saved()).toBe("# Plan\n\nabove typed\n\nbelow![](assets/a.png)![](assets/b.png)![](assets/c.png)\n");
    expect(editor.state.selection.from).toBe(editor.state.doc.content.size - 1);
  });

  it.each([
    ["the host's record of the drop: each picture in order, the text file between them left out",
      ["file:///home/a/notes.txt", "file:///home/a/one.png", "file:///home/a/two.png"], ["file:///home/a/notes.txt"],
      ["file:///home/a/one.png", "file:///home/a/two.png"]],
    ["a record of another drop: what the page saw", ["file:///old/one.png", "file:///old/two.png"],
      ["file:///home/a/one.png"], ["file:///home/a/one.png"]],
    ["an unreadable record: what the page saw", new Error("gone"), ["file:///home/a/one.png"], ["file:///home/a/one.png"]],
  ])("a file manager's drop the host reads, by %s", async (_name, dropped, seen, read) => {
    const { backend, requests } = heldBackend(dropped);
    const { editor, saved } = editorFor("# Plan\n\nx\n");
    const done = importPictures(backend, editor, "", seen, caretAfter(editor, "x"));
    for (const index of read.keys()) {
      await vi.waitFor(() => expect(requests.length).toBe(index + 1));
      requests[index]!.answer(`assets/${index}.png`);
    }
    await done;
    expect(requests.map((request) => request.name)).toEqual(read);
    expect(saved()).toBe(`# Plan\n\nx${read.map((_url, index) => `![](assets/${index}.png)`).join("")}\n`);
    expect(toasts).toEqual([]);
  });

  it("a drop whose files are no pictures asks for nothing and inserts nothing", async () => {
    const { backend, requests } = heldBackend(["file:///home/a/notes.txt", "file:///home/a/paper.pdf"]);
    const { editor, saved } = editorFor("# Plan\n\nx\n");
    await importPictures(backend, editor, "", ["file:///home/a/notes.txt"], caretAfter(editor, "x"));
    expect(requests).toEqual([]);
    expect(saved()).toBe("# Plan\n\nx\n");
    expect(toasts).toEqual([]);
  });

  it("a file over the cap is never sent; one toast, the others are inserted", async () => {
    const { backend, requests } = heldBackend();
    const { editor, saved } = editorFor("# Plan\n\nx\n");
    const huge = picture("huge.png");
    Object.defineProperty(huge, "size", { value: 30 * 1024 * 1024 });
    const done = importPictures(backend, editor, "", [picture("a.png"), huge, picture("b.png")], caretAfter(editor, "x"));
    await vi.waitFor(() => expect(requests.length).toBe(1));
    requests[0]!.answer("assets/a.png");
    await vi.waitFor(() => expect(requests.length).toBe(2));
    requests[1]!.answer("assets/b.png");
    await done;
    expect(requests.map((request) => request.name)).toEqual(["a.png", "b.png"]);
    expect(saved()).toBe("# Plan\n\nx![](assets/a.png)![](assets/b.png)\n");
    expect(toasts).toEqual(["Couldn’t add the image"]);
  });

  it.each([
    ["in the title line: the start of the first paragraph", "# Plan\n\nbody\n", "Pl", "# Plan\n\n![](assets/p.png)body\n"],
    ["in a code block: after that block", "# Plan\n\n```\ncode\n```\n\nnext\n", "co", "# Plan\n\n```\ncode\n```\n\n![](assets/p.png)\n\nnext\n"],
  ])("a spot %s", async (_name, text, at, expected) => {
    const backend: PictureImportHost = {
      assetImport: async () => ({ path: "assets/p.png" }),
      assetImportFile: async () => ({ path: "assets/p.png" }),
      droppedFiles: async () => ({ urls: [] }),
    };
    const { editor, saved } = editorFor(text);
    await importPictures(backend, editor, "", [picture("p.png")], caretAfter(editor, at));
    expect(saved()).toBe(expected);
  });

  it("a batch whose spot went with a reload from outside inserts nothing but says so", async () => {
    const { backend, requests } = heldBackend();
    const { editor, saved } = editorFor("# Plan\n\nx\n");
    const done = importPictures(backend, editor, "", [picture("a.png")], caretAfter(editor, "x"));
    await settle();
    const reloaded = openMarkdownSession("# Plan\n\nfrom outside\n").doc;
    editor.view.updateState(EditorState.create({ doc: reloaded, plugins: editor.state.plugins }));
    await vi.waitFor(() => expect(requests.length).toBe(1));
    requests[0]!.answer("assets/a.png");
    await done;
    expect(saved()).toBe("# Plan\n\nfrom outside\n");
    expect(toasts).toEqual(["Couldn’t add the image"]);
  });

  it("the paste point: after a selected node, else the start of the selection, which is deleted", () => {
    const { editor, saved } = editorFor("# Plan\n\none two ![](x.png)\n");
    const from = caretAfter(editor, "one ");
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, from + 3)));
    expect(pasteInsertionPoint(editor)).toBe(from);
    expect(saved()).toBe("# Plan\n\none  ![](x.png)\n");
    const image = editor.state.doc.content.size - 2;
    editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, image)));
    expect(pasteInsertionPoint(editor)).toBe(image + 1);
  });
});
