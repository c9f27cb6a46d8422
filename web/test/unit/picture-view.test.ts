// @vitest-environment jsdom
// A picture shows itself only when its address is a plain file of the library; anything
// else (remote, absolute, climbing out, hostile characters) shows its Markdown and is
// never requested.
import { describe, expect, it, vi } from "vitest";
import { createPictureSource, picturePath } from "../../main/editor/picture-source.ts";
import { NodeSelection } from "@tiptap/pm/state";
import { liveEditor, markdownOf } from "./support/live-editor.ts";

describe("picturePath", () => {
  it.each([
    ["a note-relative picture", "assets/p.png", "Projects", "Projects/assets/p.png"],
    ["a half-width picture", "assets/p.png#w50", "Projects", "Projects/assets/p.png"],
    ["an escaped space", "assets/my%20p.png", "", "assets/my p.png"],
    ["a lone percent sign is literal", "assets/100%.png", "", "assets/100%.png"],
    ["one level up inside the library", "../shared/p.png", "Projects", "shared/p.png"],
    ["climbing out of the library", "../../p.png", "Projects", null],
    ["an absolute path", "/abs.png", "", null],
    ["a file address", "file:///x.png", "", null],
    ["a web address", "https://example.org/p.png", "", null],
    ["a web address in capitals, after spaces", "  HTTP://example.org/p.png", "", null],
    ["a data address", "data:image/png;base64,AAAA", "", null],
    ["a backslash", "assets\\p.png", "", null],
    ["NUL", "assets/p\u0000.png", "", null],
    ["a control character", "assets/p\u0007.png", "", null],
    ["an escaped control character", "assets/p%0A.png", "", null],
    ["an escape that is no UTF-8", "assets/p%FF.png", "", null],
  ])("%s", (_name, src, dir, path) => {
    expect(picturePath(src, dir)).toBe(path);
  });
});

describe("picture view", () => {
  function editorWith(md: string, dir = "Projects") {
    const url = vi.fn((path: string) => `test://${path}`);
    const source = createPictureSource(dir, url);
    const editor = liveEditor(md, { pictureSource: source });
    return { editor, url, source };
  }

  it("draws a library picture, at half width when asked", () => {
    const { editor, url } = editorWith("# T\n\n![a cat](assets/cat.png#w50 \"Cat\")");
    const img = editor.view.dom.querySelector<HTMLImageElement>("img.qm-image__img")!;
    expect(img.getAttribute("src")).toBe("test://Projects/assets/cat.png");
    expect(img.alt).toBe("a cat");
    expect(img.title).toBe("Cat");
    const frame = editor.view.dom.querySelector(".qm-image")!;
    expect(frame.hasAttribute("data-shown")).toBe(true);
    expect(frame.getAttribute("data-width")).toBe("50");
    expect(url).toHaveBeenCalledWith("Projects/assets/cat.png");
  });

  it("shows the Markdown of a remote or hostile picture and asks for no URL", () => {
    const { editor, url } = editorWith("# T\n\n![x](https://example.org/p.png) ![](/abs.png) ![y](file:///x.png)");
    expect(editor.view.dom.querySelector("img.qm-image__img")).toBeNull();
    const sources = [...editor.view.dom.querySelectorAll(".qm-image span[data-image]")].map((node) => node.textContent);
    expect(sources).toEqual(["![x](https://example.org/p.png)", "![](/abs.png)"]);
    // The parser keeps a file: address as text: it reads as written too.
    expect(editor.view.dom.textContent).toContain("![y](file:///x.png)");
    expect(url).not.toHaveBeenCalled();
  });

  it("falls back to its Markdown when the picture fails to load, and tries again after the folder changes", () => {
    const { editor, source } = editorWith("# T\n\n![p](assets/p.png)");
    editor.view.dom.querySelector("img.qm-image__img")!.dispatchEvent(new Event("error"));
    expect(editor.view.dom.querySelector("img.qm-image__img")).toBeNull();
    expect(editor.view.dom.querySelector(".qm-image span[data-image]")!.textContent).toBe("![p](assets/p.png)");
    source.set("Archive");
    expect(editor.view.dom.querySelector("img.qm-image__img")!.getAttribute("src")).toBe("test://Archive/assets/p.png");
  });
});

describe("picture fields", () => {
  it("a selected picture offers its description and width: 50% writes #w50, a cleared description and Enter write empty brackets", () => {
    const source = createPictureSource("", () => "test://p");
    const editor = liveEditor("# T\n\n![a cat](assets/cat.png#x)", { pictureSource: source }, true);
    const markdown = () => markdownOf(editor);
    const pos = editor.state.doc.firstChild!.nodeSize + 1;
    expect(editor.view.dom.querySelector(".qm-image__fields")).toBeNull();
    editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, pos)));
    const options = () => [...editor.view.dom.querySelectorAll<HTMLButtonElement>(".qm-image__width [role=radio]")];
    expect(options().map((option) => [option.textContent, option.getAttribute("aria-checked")])).toEqual([["50%", "false"], ["100%", "true"]]);
    options()[0]!.click();
    expect(markdown()).toBe("# T\n\n![a cat](assets/cat.png#w50)");
    expect(editor.state.selection).toBeInstanceOf(NodeSelection);
    options()[1]!.click();
    expect(markdown()).toBe("# T\n\n![a cat](assets/cat.png)");
    const alt = editor.view.dom.querySelector<HTMLInputElement>(".qm-image__alt")!;
    expect(alt.value).toBe("a cat");
    alt.value = "";
    alt.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    expect(markdown()).toBe("# T\n\n![](assets/cat.png)");
    expect(editor.state.selection).toBeInstanceOf(NodeSelection);
  });
});
