// The floor under the program's typing: the same editor library with the same schema and
// the same note, alone in a bare page (no React, no page around it, none of the program's
// own extensions). run.sh bundles it; typing_bench puts it into the page beside the note's
// text, read from the "note" element.
import { Editor, type Content } from "@tiptap/core";
import { createEditorExtensions, openMarkdownSession } from "../../web/shared/markdown/index.ts";

const markdown = JSON.parse(document.getElementById("note")!.textContent!) as string;
new Editor({
  element: document.getElementById("text")!,
  extensions: createEditorExtensions(),
  // The document is read into the schema of the editor being built, as the program's page does.
  onBeforeCreate: ({ editor }) => editor.setOptions({ content: openMarkdownSession(markdown, editor.schema).doc as unknown as Content }),
  content: null,
  injectCSS: false,
});
