// The live editor as a unit test makes it: jsdom has no ResizeObserver, the page's hooks
// default to doing nothing, and every editor made here is destroyed after its test.
import { Editor } from "@tiptap/core";
import { afterEach, vi } from "vitest";
import { liveEditorExtensions, type LiveExtensionHooks } from "../../../main/editor/live-extensions.ts";
import { openMarkdownSession, serializeMarkdown } from "../../../shared/markdown/index.ts";

vi.stubGlobal("ResizeObserver", class {
  observe() {}
  unobserve() {}
  disconnect() {}
});

const editors: Editor[] = [];
afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
});

/** An editor on `markdown`; `attached` mounts it in the document, as focus and clicks need. */
export function liveEditor(markdown: string, hooks: Partial<LiveExtensionHooks> = {}, attached = false): Editor {
  const editor = new Editor({
    ...(attached ? { element: document.body.appendChild(document.createElement("div")) } : {}),
    extensions: liveEditorExtensions({
      titlePlaceholder: () => "",
      bodyPlaceholder: () => "",
      onTitleLeave: () => {},
      openLink: () => {},
      onNotice: () => {},
      ...hooks,
    }),
    content: openMarkdownSession(markdown).doc.toJSON(),
  });
  editors.push(editor);
  return editor;
}

/** The note as it would be saved, without the closing newline. */
export const markdownOf = (editor: Editor) => serializeMarkdown(openMarkdownSession("").session, editor.state.doc).text.trimEnd();
