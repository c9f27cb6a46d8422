// @vitest-environment jsdom
import { Editor } from "@tiptap/core";
import { NodeSelection } from "@tiptap/pm/state";
import { afterEach, describe, expect, it, vi } from "vitest";
import { openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";
import { liveEditorExtensions } from "../../main/editor/live-extensions.ts";
import { createPictureSource } from "../../main/editor/node-views/picture-source.ts";
import { commitSource, editingAt } from "../../main/editor/node-views/raw-edit.ts";
import { tableCellJump } from "../../main/editor/node-views/raw-view.ts";

vi.stubGlobal("ResizeObserver", class {
  observe() {}
  unobserve() {}
  disconnect() {}
});

const editors: Editor[] = [];
afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
  document.body.replaceChildren();
});

function editorFor(text: string, dir = "Projects") {
  const { session, doc } = openMarkdownSession(text);
  const requested: string[] = [];
  const pictureSource = createPictureSource(dir, (path) => {
    requested.push(path);
    return `qmimg://localhost/${encodeURIComponent(path)}`;
  });
  const element = document.createElement("div");
  document.body.appendChild(element);
  const editor = new Editor({
    element,
    extensions: liveEditorExtensions({ titlePlaceholder: () => "", bodyPlaceholder: () => "", onTitleLeave: () => {}, pictureSource }),
    content: doc.toJSON(),
  });
  editors.push(editor);
  const saved = () => serializeMarkdown(session, editor.state.doc).text;
  return { editor, saved, requested, pictureSource };
}

/** The position of the first node of that type. */
function posOf(editor: Editor, type: string): number {
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (found < 0 && node.type.name === type) found = pos;
    return found < 0;
  });
  return found;
}

function press(editor: Editor, key: string): boolean {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  return editor.view.someProp("handleKeyDown", (handle) => handle(editor.view, event)) ?? false;
}

function selectNode(editor: Editor, type: string): number {
  const pos = posOf(editor, type);
  editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, pos)));
  return pos;
}

describe("picture view", () => {
  it("draws a note-relative picture through the picture source and follows the note's folder", () => {
    const { editor, requested, pictureSource } = editorFor("# T\n\n![red](assets/a%20b.png)\n");
    const img = editor.view.dom.querySelector("img.qm-image__img") as HTMLImageElement;
    expect(img.getAttribute("src")).toBe(`qmimg://localhost/${encodeURIComponent("Projects/assets/a b.png")}`);
    expect(img.alt).toBe("red");
    expect(requested).toEqual(["Projects/assets/a b.png"]);
    pictureSource.set("Archive");
    expect(requested.at(-1)).toBe("Archive/assets/a b.png");
  });

  it.each([
    "/abs.png", "file:///x.png", "../../x.png", "https://example.org/x.png", "HTTP://example.org/x.png",
    "a\\b.png", "x%E0%A4.png", "a\u0001.png",
  ])("shows %j as its Markdown and asks for nothing", (src) => {
    const { editor, requested } = editorFor(`# T\n\n![](<${src}>)\n`);
    expect(editor.view.dom.querySelector("img.qm-image__img")).toBeNull();
    expect(editor.view.dom.textContent).toContain("![](");
    expect(requested).toEqual([]);
  });

  it("a picture that fails to load shows its Markdown", () => {
    const { editor } = editorFor("# T\n\n![x](assets/gone.png)\n");
    editor.view.dom.querySelector("img.qm-image__img")!.dispatchEvent(new Event("error"));
    expect(editor.view.dom.querySelector("img.qm-image__img")).toBeNull();
    expect(editor.view.dom.querySelector(".qm-image")!.hasAttribute("data-shown")).toBe(false);
  });

  it("a selected picture offers its description and width; 50% writes #w50, 100% removes it", () => {
    const { editor, saved } = editorFor("# T\n\n![x](assets/a.png#frag)\n");
    selectNode(editor, "image");
    const row = editor.view.dom.querySelector(".qm-image__fields")!;
    expect(row.querySelector("input.qm-image__alt")).not.toBeNull();
    const [half, full] = Array.from(row.querySelectorAll<HTMLButtonElement>(".qm-image__width [role=radio]"));
    half!.click();
    expect(saved()).toContain("![x](assets/a.png#w50)");
    expect(editor.view.dom.querySelector(".qm-image")!.getAttribute("data-width")).toBe("50");
    expect(editor.state.selection).toBeInstanceOf(NodeSelection);
    editor.view.dom.querySelector<HTMLButtonElement>(".qm-image__width [aria-checked=false]")!.click();
    expect(saved()).toContain("![x](assets/a.png)");
    expect(full).toBeDefined();
  });

  it("Enter edits the description; a cleared description and Enter write empty brackets; Escape keeps the old one", () => {
    const { editor, saved } = editorFor("# T\n\n![old](assets/a.png)\n");
    selectNode(editor, "image");
    expect(press(editor, "Enter")).toBe(true);
    expect(editingAt(editor.state)).toBe(posOf(editor, "image"));
    const input = () => editor.view.dom.querySelector<HTMLInputElement>("input.qm-image__alt")!;
    const type = (value: string) => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input(), value);
      input().dispatchEvent(new Event("input", { bubbles: true }));
    };
    type("changed");
    input().dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(saved()).toContain("![old](assets/a.png)");
    type("");
    input().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(saved()).toContain("![](assets/a.png)");
    expect(editingAt(editor.state)).toBeNull();
    expect(editor.state.selection).toBeInstanceOf(NodeSelection);
  });
});

describe("raw blocks", () => {
  it("an emptied HTML block is gone on Done and back on the Escape right after", () => {
    const { editor, saved } = editorFor("# T\n\n<div>hi</div>\n\nafter\n");
    const pos = selectNode(editor, "rawBlock");
    press(editor, "Enter");
    expect(editor.view.dom.querySelector(".qm-raw")!.hasAttribute("data-editing")).toBe(true);
    const area = editor.view.dom.querySelector<HTMLTextAreaElement>("textarea.qm-raw__source")!;
    expect(area.value).toBe("<div>hi</div>");
    area.value = "   ";
    area.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(saved()).not.toContain("<div>");
    expect(editingAt(editor.state)).toBeNull();
    expect(press(editor, "Escape")).toBe(true);
    expect(saved()).toContain("<div>hi</div>");
    expect(posOf(editor, "rawBlock")).toBe(pos);
    // The commit is taken back once; the next Escape only leaves the editor.
    const undoneDoc = editor.state.doc;
    press(editor, "Escape");
    expect(editor.state.doc).toBe(undoneDoc);
  });

  it.each([
    ["HTML edited into Markdown becomes rich text", "<div>hi</div>", "**bold**", "paragraph", "**bold**"],
    ["an edited math block stays math", "$$\nx\n$$", "$$\ny^2\n$$", "rawBlock", "$$\ny^2\n$$"],
    ["a definition stays a definition", "[a]: https://x.org", "[a]: https://y.org", "rawBlock", "[a]: https://y.org"],
  ])("%s", (_name, source, edited, type, written) => {
    const { editor, saved } = editorFor(`# T\n\n${source}\n`);
    const pos = posOf(editor, "rawBlock");
    commitSource(editor, pos, edited);
    expect(editor.state.doc.nodeAt(pos)?.type.name).toBe(type);
    expect(saved()).toContain(written);
  });

  it("a source editor whose block went meanwhile commits nothing, not even into the block now there", () => {
    const { editor, saved } = editorFor("# T\n\n<div>hi</div>\n\n<p>two</p>\n");
    const pos = selectNode(editor, "rawBlock");
    press(editor, "Enter");
    const area = editor.view.dom.querySelector<HTMLTextAreaElement>("textarea.qm-raw__source")!;
    area.value = "x";
    editor.view.dispatch(editor.state.tr.delete(pos, pos + editor.state.doc.nodeAt(pos)!.nodeSize));
    expect(editingAt(editor.state)).toBeNull();
    area.dispatchEvent(new FocusEvent("blur"));
    expect(saved()).toContain("<p>two</p>");
    expect(saved()).not.toContain("x");
  });

  it("a raw table shows its cells, a picture in it as its description", () => {
    const { editor, requested } = editorFor("# T\n\n| a | b |\n|---|---|\n| ![pic](assets/p.png) | x | more cells than the header |\n");
    const table = editor.view.dom.querySelector("[data-raw-table]")!;
    expect(table.querySelector("td [data-image]")?.textContent).toBe("pic");
    expect(table.querySelector("img.qm-image__img")).toBeNull();
    expect(requested).toEqual([]);
  });
});

describe("cell jumps in a table's source", () => {
  const source = "| a | b |\n| - | - |\n| c | d |";
  it.each([
    ["to the next cell", 2, false, 6],
    ["from a row's last cell to the next row's first", 6, false, 12],
    ["across the delimiter row", 16, false, 22],
    ["after the last bar: none", source.length, false, null],
    ["back to the previous cell", 6, true, 2],
    ["back from the first cell: none", 2, true, null],
  ])("%s", (_name, caret, backward, expected) => {
    expect(tableCellJump(source, caret, caret, backward)).toBe(expected);
  });
});
