// @vitest-environment jsdom
import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it, vi } from "vitest";
import { openMarkdownSession } from "../../shared/markdown/index.ts";
import { liveEditorExtensions } from "../../main/editor/live-extensions.ts";
import { pastedPictureFile, receivePastedPicture } from "../../main/editor/paste-picture.ts";
import { ToastStore } from "../../main/status/toasts.ts";

vi.stubGlobal("ResizeObserver", class {
  observe() {}
  unobserve() {}
  disconnect() {}
});

const PNG = Buffer.from("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "latin1").toString("base64");
const editors: Editor[] = [];
afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
  ToastStore.getState().dismiss();
});

describe("a picture the host pasted", () => {
  it("becomes a PNG file named by its sniffed type", async () => {
    const file = pastedPictureFile({ type: "image/png", bytesBase64: PNG })!;
    expect(file.name).toBe("image.png");
    expect(file.type).toBe("image/png");
    expect(Buffer.from(await file.arrayBuffer()).toString("base64")).toBe(PNG);
  });

  it.each([
    ["too large", { tooLarge: true }],
    ["without a type", { bytesBase64: PNG }],
    ["not Base64", { type: "image/png", bytesBase64: "not base64!" }],
    ["not a picture", { type: "image/png", bytesBase64: Buffer.from("hello").toString("base64") }],
    ["not an object", "image"],
  ])("%s: one toast and nothing imported", (_name, payload) => {
    expect(pastedPictureFile(payload)).toBeNull();
    const onImages = vi.fn();
    const element = document.body.appendChild(document.createElement("div"));
    const editor = new Editor({
      element,
      extensions: liveEditorExtensions({ titlePlaceholder: () => "", bodyPlaceholder: () => "", onTitleLeave: () => {}, onImages }),
      content: openMarkdownSession("# T\n\nx\n").doc.toJSON(),
    });
    editors.push(editor);
    vi.spyOn(editor.view, "hasFocus").mockReturnValue(true);
    receivePastedPicture(payload, editor);
    expect(onImages).not.toHaveBeenCalled();
    expect(ToastStore.getState().current?.message).toBe("Couldn’t add the image");
  });

  it("goes to the focused editor's import at the caret, and is dropped without an editor", () => {
    const onImages = vi.fn();
    const editor = new Editor({
      element: document.body.appendChild(document.createElement("div")),
      extensions: liveEditorExtensions({ titlePlaceholder: () => "", bodyPlaceholder: () => "", onTitleLeave: () => {}, onImages }),
      content: openMarkdownSession("# T\n\nx\n").doc.toJSON(),
    });
    editors.push(editor);
    receivePastedPicture({ type: "image/png", bytesBase64: PNG }, null);
    receivePastedPicture({ tooLarge: true }, editor);
    expect(ToastStore.getState().current).toBeNull();
    vi.spyOn(editor.view, "hasFocus").mockReturnValue(true);
    receivePastedPicture({ type: "image/png", bytesBase64: PNG }, editor);
    expect(onImages).toHaveBeenCalledTimes(1);
    expect(onImages.mock.calls[0]![0][0].name).toBe("image.png");
    expect(onImages.mock.calls[0]![1]).toBe(editor.state.selection.from);
  });
});
