// Notes leave the application as HTML: the note's document, as the editor reads it, is
// written into a small element model, styled for its target and written out.

import { DOMSerializer } from "@tiptap/pm/model";
import type { Node as PMNode } from "@tiptap/pm/model";
import { stripFrontMatter } from "./front-matter.ts";
import { htmlDocument, type HtmlModel, type MarkdownToHtmlOptions } from "./html-model.ts";
import { documentToModel } from "./html-writer.ts";
import { parseFragment } from "./parse.ts";
import { markdownSchemaOf } from "./schema.ts";
import { noteDocument } from "./session.ts";

export { stripFrontMatter };
export {
  guessLanguage,
  modelToPlainText,
  resolveNoteImagePath,
  sanitizeHtml,
  serializeModel,
  setProseStyleResolver,
  withPictureWidth,
} from "./html-model.ts";
export type {
  HtmlElement,
  HtmlModel,
  HtmlNode,
  HtmlTarget,
  HtmlText,
  MarkdownToHtmlOptions,
  ProseStyleResolver,
  StyleTreeElement,
} from "./html-model.ts";
export { documentToModel };

export function markdownToModel(markdown: string): HtmlModel {
  return documentToModel(noteDocument(markdown));
}

export function markdownToHtml(markdown: string, options: MarkdownToHtmlOptions): { html: string; text: string } {
  return htmlDocument(markdownToModel(markdown), options);
}

// The HTML of a document the editor holds, such as a note with unsaved edits.
export function documentToHtml(doc: PMNode, options: MarkdownToHtmlOptions): { html: string; text: string } {
  return htmlDocument(documentToModel(doc), options);
}

// ---------------------------------------------------------------------------
// Preview of Markdown in the editor's own HTML

const previewCache = new Map<string, HTMLElement>();

export function renderMarkdownPreview(markdown: string): HTMLElement {
  const cached = previewCache.get(markdown);
  if (cached) return cached.cloneNode(true) as HTMLElement;
  const schema = markdownSchemaOf();
  const doc = parseFragment(stripFrontMatter(markdown), schema);
  const document = globalThis.document;
  const div = document.createElement("div");
  div.className = "kd-prose";
  div.appendChild(DOMSerializer.fromSchema(schema).serializeFragment(doc.content, { document }));
  const needsBreak = div.querySelectorAll("p, h1, h2, h3, h4, h5, h6, pre > code");
  needsBreak.forEach((el) => {
    if (el.childNodes.length === 0) {
      const br = document.createElement("br");
      br.className = "ProseMirror-trailingBreak";
      el.appendChild(br);
    }
  });
  div.querySelectorAll('input[type="checkbox"]').forEach((box) => {
    box.setAttribute("tabindex", "-1");
    box.setAttribute("aria-hidden", "true");
  });
  if (previewCache.size >= 32) previewCache.delete(previewCache.keys().next().value as string);
  previewCache.set(markdown, div);
  return div.cloneNode(true) as HTMLElement;
}
