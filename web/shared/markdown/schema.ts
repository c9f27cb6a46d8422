// The editor's document schema: the node and mark types, their attributes and how they
// read and write the editor's HTML. Parsing, serialising and HTML need only this half;
// the live editor's behaviour (input rules, keys, plugins, node views) extends it in
// editor-extensions.ts without changing a type.

import { Extension, Node, getSchema, mergeAttributes } from "@tiptap/core";
import type { AnyExtension } from "@tiptap/core";
import type { Schema } from "@tiptap/pm/model";
import StarterKit from "@tiptap/starter-kit";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Heading from "@tiptap/extension-heading";
import Underline from "@tiptap/extension-underline";
import Bold from "@tiptap/extension-bold";
import Italic from "@tiptap/extension-italic";
import Strike from "@tiptap/extension-strike";
import Code from "@tiptap/extension-code";
import { TaskItem, TaskList } from "@tiptap/extension-list";
import { defaultMarkdownIt } from "./markdown-it.ts";
import { Table, TableCell, TableHeader, TableRow } from "@tiptap/extension-table";

export const HINT_NAMES = [
  "markup",
  "tight",
  "num",
  "info",
  "refStyle",
  "refLabel",
  "destStyle",
  "titleStyle",
  "heading",
  "within",
] as const;
export type HintName = (typeof HINT_NAMES)[number];

const HINTS_ON: Record<HintName, string[]> = {
  markup: [
    "bulletList",
    "orderedList",
    "taskList",
    "heading",
    "title",
    "codeBlock",
    "horizontalRule",
    "hardBreak",
    "bold",
    "italic",
    "strike",
    "link",
    "image",
  ],
  tight: ["bulletList", "orderedList", "taskList"],
  num: ["listItem"],
  info: ["codeBlock"],
  refStyle: ["link", "image"],
  refLabel: ["link", "image"],
  destStyle: ["link", "image"],
  titleStyle: ["link", "image"],
  heading: ["title"],
  within: ["link"],
};

export const HINT_SET: ReadonlySet<string> = new Set(HINT_NAMES);

// A pasted `data-qm-hints` is foreign input: only well-typed values get through.
export function readHints(element: { getAttribute(name: string): string | null }): Record<string, unknown> {
  const raw = element.getAttribute("data-qm-hints");
  if (!raw) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return {};
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(parsed as Record<string, unknown>)) {
    if (!HINT_SET.has(k)) continue;
    if (k === "tight") {
      if (typeof v === "boolean") out[k] = v;
    } else if (k === "heading") {
      if (v && typeof v === "object" && !Array.isArray(v) && (v as { type?: unknown }).type === "heading") out[k] = v;
    } else if (typeof v === "string") {
      out[k] = v;
    }
  }
  return out;
}

/** The `data-qm-hints` attribute of a node or mark: its non-null hints as one JSON object, or none. */
export function hintsAttribute(attrs: Record<string, unknown>): Record<string, string> {
  const hints: Record<string, unknown> = {};
  let any = false;
  for (const name of HINT_NAMES) {
    if (attrs[name] != null) {
      hints[name] = attrs[name];
      any = true;
    }
  }
  return any ? { "data-qm-hints": JSON.stringify(hints) } : {};
}

// Hints travel with the element that draws a node or mark, so that whatever the editor
// reads back from the page (an element the engine re-created while a person typed, a
// paste of its own copy) keeps the spelling. Every hint of a type writes the same
// attribute, so rendering them one by one gives one value.
const StyleHints = Extension.create({
  name: "styleHints",
  addGlobalAttributes() {
    return HINT_NAMES.map((hint) => ({
      types: HINTS_ON[hint],
      attributes: {
        [hint]: {
          default: null,
          keepOnSplit: hint !== "num",
          parseHTML: (element: HTMLElement) => readHints(element)[hint] ?? null,
          renderHTML: (attrs: Record<string, unknown>) => hintsAttribute(attrs),
        },
      },
    }));
  },
});

const Title = Node.create({
  name: "title",
  content: "text*",
  marks: "",
  code: true,
  defining: true,
  parseHTML() {
    return [{ tag: "h1[data-qm-title]", priority: 60 }];
  },
  renderHTML({ HTMLAttributes }) {
    return ["h1", { ...HTMLAttributes, "data-qm-title": "" }, 0];
  },
});

const CodeSpec = Code.extend({ excludes: "code" });

const TaskItemSpec = TaskItem.configure({ nested: true });

const ImageSpec = Node.create({
  name: "image",
  inline: true,
  group: "inline",
  atom: true,
  draggable: true,
  selectable: true,
  addAttributes() {
    return {
      src: {
        default: "",
        parseHTML: (el: HTMLElement) => el.getAttribute("data-src") ?? el.getAttribute("src") ?? "",
        renderHTML: () => ({}),
      },
      alt: {
        default: null,
        parseHTML: (el: HTMLElement) => el.getAttribute("data-alt") ?? el.getAttribute("alt"),
        renderHTML: () => ({}),
      },
      title: {
        default: null,
        parseHTML: (el: HTMLElement) => el.getAttribute("data-title") ?? el.getAttribute("title"),
        renderHTML: () => ({}),
      },
    };
  },
  parseHTML() {
    return [{ tag: "span[data-image]", priority: 60 }, { tag: "img[src]" }];
  },
  renderHTML({ node }) {
    const attrs: Record<string, string> = { ...hintsAttribute(node.attrs), "data-image": "", "data-src": node.attrs.src ?? "" };
    if (node.attrs.alt != null) attrs["data-alt"] = node.attrs.alt;
    if (node.attrs.title != null) attrs["data-title"] = node.attrs.title;
    return ["span", attrs, imageSourceText(node.attrs)];
  },
  renderText({ node }) {
    return imageSourceText(node.attrs);
  },
});

export function imageSourceText(attrs: Record<string, any>): string {
  const alt = attrs.alt ?? "";
  switch (attrs.refStyle) {
    case "shortcut":
      return `![${alt}]`;
    case "collapsed":
      return `![${alt}][]`;
    case "full":
      return `![${alt}][${attrs.refLabel ?? ""}]`;
  }
  const title = attrs.title != null ? ` "${attrs.title}"` : "";
  return `![${alt}](${attrs.src ?? ""}${title})`;
}

const RawBlockSpec = Node.create({
  name: "rawBlock",
  group: "block",
  atom: true,
  selectable: true,
  addAttributes() {
    return {
      kind: { default: "html", parseHTML: (el: HTMLElement) => el.getAttribute("data-kind") ?? "html", renderHTML: () => ({}) },
      source: { default: "", parseHTML: (el: HTMLElement) => el.textContent ?? "", renderHTML: () => ({}) },
    };
  },
  parseHTML() {
    return [{ tag: "pre[data-raw-block]", priority: 60, preserveWhitespace: "full" }];
  },
  renderHTML({ node }) {
    return ["pre", { "data-raw-block": "", "data-kind": node.attrs.kind }, node.attrs.source];
  },
});

const RawInlineSpec = Node.create({
  name: "rawInline",
  inline: true,
  group: "inline",
  atom: true,
  selectable: true,
  addAttributes() {
    return {
      kind: { default: "html", parseHTML: (el: HTMLElement) => el.getAttribute("data-kind") ?? "html", renderHTML: () => ({}) },
      source: { default: "", parseHTML: (el: HTMLElement) => el.getAttribute("data-source") ?? "", renderHTML: () => ({}) },
    };
  },
  parseHTML() {
    return [{ tag: "span[data-raw-inline]", priority: 60 }];
  },
  renderHTML({ node }) {
    return [
      "span",
      { "data-raw-inline": "", "data-kind": node.attrs.kind, "data-source": node.attrs.source },
      node.attrs.source,
    ];
  },
  renderText({ node }) {
    return node.attrs.source;
  },
});

const TableSpec = Table.extend({
  priority: 150,
  addAttributes() {
    return {
      ...this.parent?.(),
      headerRow: {
        default: true,
        parseHTML: (el: HTMLElement) => el.getAttribute("data-header-row") !== "false",
        renderHTML: (attrs: Record<string, any>) => (attrs.headerRow === false ? { "data-header-row": "false" } : {}),
      },
      headerCol: {
        default: false,
        parseHTML: (el: HTMLElement) => el.getAttribute("data-header-col") === "true",
        renderHTML: (attrs: Record<string, any>) => (attrs.headerCol === true ? { "data-header-col": "true" } : {}),
      },
    };
  },
  renderHTML({ HTMLAttributes }) {
    return ["div", { class: "qm-table" }, ["table", mergeAttributes(this.options.HTMLAttributes, HTMLAttributes), ["tbody", 0]]];
  },
}).configure({ resizable: false, View: null, allowTableNodeSelection: false });

const alignAttribute = {
  align: {
    default: null,
    parseHTML: (el: HTMLElement) => {
      const a = el.getAttribute("data-align") ?? el.style?.textAlign ?? "";
      return a === "left" || a === "center" || a === "right" ? a : null;
    },
    renderHTML: (attrs: Record<string, any>) => (attrs.align ? { "data-align": attrs.align } : {}),
  },
};

const TableHeaderSpec = TableHeader.extend({
  content: "paragraph",
  addAttributes() {
    return { ...this.parent?.(), ...alignAttribute };
  },
});

const TableCellSpec = TableCell.extend({
  content: "paragraph",
  addAttributes() {
    return { ...this.parent?.(), ...alignAttribute };
  },
});

// A paragraph keeps its line feeds as text (soft breaks as written, drawn by pre-wrap), so
// everything that reads a paragraph back keeps them too: the editor re-reading the page
// after a keystroke, a paste of the editor's own copy, joining or retyping blocks. Without
// "pre" each of those turns a line feed into a hard break and the note's bytes change.
// (HTML pasted from other programs still has its white space collapsed: editor-extensions.ts.)
const ParagraphSpec = Paragraph.extend({ whitespace: "pre" });

// The starter kit with a link mark that text typed at its end stays out of: in the file
// the link's text has ended there. (The kit's automatic links would make it inclusive.)
export const KitSpec = StarterKit.extend({
  addExtensions() {
    return (this.parent?.() ?? []).map((extension) => (extension.name === "link" ? extension.extend({ inclusive: false }) : extension));
  },
});

// Starter-kit settings that shape the schema. Its cursors, history and list keys belong
// to the live editor. Automatic links stay on here (their plugins act only in an editor).
export const KIT_SCHEMA = {
  document: false,
  paragraph: false,
  heading: false,
  underline: false,
  code: false,
  bold: false,
  italic: false,
  strike: false,
  trailingNode: false,
  link: {
    autolink: true,
    linkOnPaste: true,
    openOnClick: false,
    enableClickSelection: false,
    defaultProtocol: "https",
    HTMLAttributes: { rel: "noopener noreferrer nofollow", target: null, class: null },
    // Every address the Markdown parser links (irc:, custom schemes) is drawn with its
    // href, so the editor reads it back; opening a link has its own, narrower rule.
    isAllowedUri: (url: string, ctx: { defaultValidate: (url: string) => boolean }) =>
      ctx.defaultValidate(url) || defaultMarkdownIt().validateLink(url),
  },
} as const;

// The node and mark types in the editor's order, each under its own name so that the
// live editor can extend it in place.
export const SCHEMA_PARTS = {
  kit: KitSpec.configure({ ...KIT_SCHEMA, dropcursor: false, gapcursor: false, undoRedo: false, listKeymap: false }),
  paragraph: ParagraphSpec,
  doc: Document.extend({ content: "title? block+" }),
  title: Title,
  // A setext heading may span lines; its line feeds are kept like a paragraph's.
  heading: Heading.extend({ whitespace: "pre" }).configure({ levels: [1, 2, 3, 4, 5, 6] }),
  underline: Underline,
  bold: Bold,
  italic: Italic,
  strike: Strike,
  code: CodeSpec,
  taskList: TaskList,
  taskItem: TaskItemSpec,
  image: ImageSpec,
  rawBlock: RawBlockSpec,
  table: TableSpec,
  tableRow: TableRow,
  tableHeader: TableHeaderSpec,
  tableCell: TableCellSpec,
  rawInline: RawInlineSpec,
  styleHints: StyleHints,
} satisfies Record<string, AnyExtension>;

export type SchemaPart = keyof typeof SCHEMA_PARTS;

// Builds the ordered extension list, with any part replaced by its live-editor version.
export function schemaExtensionList(replace: Partial<Record<SchemaPart, AnyExtension>> = {}): AnyExtension[] {
  return (Object.keys(SCHEMA_PARTS) as SchemaPart[]).map((name) => replace[name] ?? SCHEMA_PARTS[name]);
}

let shared: Schema | null = null;

// The shared schema that parsing, serialising and HTML use everywhere.
export function markdownSchemaOf(): Schema {
  if (!shared) shared = getSchema(schemaExtensionList());
  return shared;
}

export { getSchema };
