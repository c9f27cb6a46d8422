// The Markdown layer of the editor: schema, parsing, serialisation, the lossless round
// trip and HTML.

export { getSchema, markdownSchemaOf, imageSourceText, readHints, HINT_NAMES } from "./schema.ts";
export type { HintName } from "./schema.ts";
export { editorExtensions, createEditorExtensions } from "./editor-extensions.ts";
export type { EditorExtensionOptions } from "./editor-extensions.ts";
export { createMarkdownIt, defaultMarkdownIt } from "./markdown-it.ts";
export type { TablesMode, MarkdownItOptions } from "./markdown-it.ts";
export {
  parseMarkdown,
  parseFragment,
  normalizeTables,
  collectReferences,
  definitionInUse,
  normalizeLabel,
} from "./parse.ts";
export type { ParseOptions, ParseResult, BlockRecord, Reference, ReferenceMap } from "./parse.ts";
export { frontMatterLength, splitFrontMatter, stripFrontMatter } from "./front-matter.ts";
export { normalizeLinkTarget, looksLikeMarkdown } from "./text-rules.ts";
export { serializeDocument, canonicalMarkdown, selectionMarkdown } from "./serialize.ts";
export type { SerializeOptions, SerializeResult, EscapeSelection } from "./serialize.ts";
export { markdownNormalForm, blockNormalForm } from "./normal-form.ts";
export { openMarkdownSession, adoptDocument, serializeMarkdown, markdownTitleText, titleLine, documentGroups, noteDocument, nodeJson } from "./session.ts";
export { matchKeys } from "./match-keys.ts";
export type { MarkdownSession, Segment, SaveStats, SaveMode, SerializeMarkdownOptions } from "./session.ts";

import { markdownSchemaOf } from "./schema.ts";

// The shared schema that parsing and serialising use everywhere.
export const markdownSchema = markdownSchemaOf();
export {
  markdownToHtml,
  markdownToModel,
  documentToHtml,
  documentToModel,
  sanitizeHtml,
  modelToPlainText,
  serializeModel,
  resolveNoteImagePath,
  renderMarkdownPreview,
  setProseStyleResolver,
  guessLanguage,
  withPictureWidth,
} from "./html.ts";
export type { HtmlModel, HtmlNode, HtmlElement, HtmlText, HtmlTarget, MarkdownToHtmlOptions, ProseStyleResolver, StyleTreeElement } from "./html.ts";
