// The editor's document schema: one ordered extension list shared by the live editor and
// by the Markdown parser and serialiser (built once without node views).

import { Extension, Mark, Node, getSchema, markInputRule, markPasteRule, mergeAttributes } from "@tiptap/core";
import type { AnyExtension, NodeConfig } from "@tiptap/core";
import type { MarkType, Schema } from "@tiptap/pm/model";
import StarterKit from "@tiptap/starter-kit";
import Document from "@tiptap/extension-document";
import Heading from "@tiptap/extension-heading";
import Underline from "@tiptap/extension-underline";
import Bold from "@tiptap/extension-bold";
import Italic from "@tiptap/extension-italic";
import Strike from "@tiptap/extension-strike";
import Code from "@tiptap/extension-code";
import { TaskItem, TaskList } from "@tiptap/extension-list";
import { Table, TableCell, TableHeader, TableRow } from "@tiptap/extension-table";
import { matchPasted, matchTyped } from "./emphasis-rules.ts";
import { enterInTable, swallowInTable, tableShapePlugin } from "./table-node.ts";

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

const StyleHints = Extension.create({
  name: "styleHints",
  addGlobalAttributes() {
    return HINT_NAMES.map((hint) => ({
      types: HINTS_ON[hint],
      attributes: {
        [hint]: {
          default: null,
          rendered: false,
          keepOnSplit: hint !== "num",
          parseHTML: (element: HTMLElement) => readHints(element)[hint] ?? null,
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
  renderHTML() {
    return ["h1", { "data-qm-title": "" }, 0];
  },
});

function emphasisRules(delims: string[], type: () => MarkType) {
  return {
    input: delims.map((delim) =>
      markInputRule({
        find: (text: string) => {
          const m = matchTyped(text, delim);
          return m && { index: m.index, text: m.text, replaceWith: m.inner };
        },
        type: type(),
        getAttributes: () => (delim[0] === "_" ? { markup: delim } : {}),
      }),
    ),
    paste: delims.map((delim) =>
      markPasteRule({
        find: (text: string) =>
          matchPasted(text, delim).map((m) => ({ index: m.index, text: m.text, replaceWith: m.inner })),
        type: type(),
        getAttributes: () => (delim[0] === "_" ? { markup: delim } : {}),
      }),
    ),
  };
}

const QmBold = Bold.extend({
  addInputRules() {
    return emphasisRules(["**", "__"], () => this.type).input;
  },
  addPasteRules() {
    return emphasisRules(["**", "__"], () => this.type).paste;
  },
});

const QmItalic = Italic.extend({
  addInputRules() {
    return emphasisRules(["*", "_"], () => this.type).input;
  },
  addPasteRules() {
    return emphasisRules(["*", "_"], () => this.type).paste;
  },
});

const QmStrike = Strike.extend({
  addInputRules() {
    return emphasisRules(["~~"], () => this.type).input;
  },
  addPasteRules() {
    return emphasisRules(["~~"], () => this.type).paste;
  },
});

const QmCode = Code.extend({
  excludes: "code",
  addKeyboardShortcuts() {
    return {};
  },
});

const QmTaskItem = TaskItem.extend({
  addOptions() {
    const parent = this.parent?.();
    return {
      ...(parent as NonNullable<typeof parent>),
      nested: true,
      a11y: {
        checkboxLabel: (node: { textContent: string }) => node.textContent || " ",
      },
    };
  },
});

const Image = Node.create({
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
    const attrs: Record<string, string> = { "data-image": "", "data-src": node.attrs.src ?? "" };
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

const RawBlock = Node.create({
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

const RawInline = Node.create({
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

const QmTable = Table.extend({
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
  addKeyboardShortcuts() {
    return {
      ...this.parent?.(),
      Enter: () => enterInTable(this.editor.view),
      "Shift-Enter": () => swallowInTable(this.editor.view),
      "Mod-Enter": () => swallowInTable(this.editor.view),
    };
  },
  addProseMirrorPlugins() {
    return [...(this.parent?.() ?? []), tableShapePlugin()];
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

const QmTableHeader = TableHeader.extend({
  content: "paragraph",
  addAttributes() {
    return { ...this.parent?.(), ...alignAttribute };
  },
});

const QmTableCell = TableCell.extend({
  content: "paragraph",
  addAttributes() {
    return { ...this.parent?.(), ...alignAttribute };
  },
});

export interface EditorExtensionOptions {
  // Node views of the live editor (they change no node or mark type).
  imageView?: NodeConfig["addNodeView"];
  rawBlockView?: NodeConfig["addNodeView"];
}

export function createEditorExtensions(options: EditorExtensionOptions = {}): AnyExtension[] {
  const image = options.imageView ? Image.extend({ addNodeView: options.imageView }) : Image;
  const rawBlock = options.rawBlockView ? RawBlock.extend({ addNodeView: options.rawBlockView }) : RawBlock;
  return [
    StarterKit.configure({
      document: false,
      heading: false,
      underline: false,
      code: false,
      bold: false,
      italic: false,
      strike: false,
      trailingNode: false,
      dropcursor: { color: "var(--ink)", width: 1, class: "qm-dropcursor" },
      link: {
        autolink: true,
        linkOnPaste: true,
        openOnClick: false,
        enableClickSelection: false,
        defaultProtocol: "https",
        HTMLAttributes: { rel: "noopener noreferrer nofollow", target: null, class: null },
      },
    }),
    Document.extend({ content: "title? block+" }),
    Title,
    Heading.configure({ levels: [1, 2, 3, 4, 5, 6] }),
    Underline,
    QmBold,
    QmItalic,
    QmStrike,
    QmCode,
    TaskList,
    QmTaskItem,
    image,
    rawBlock,
    QmTable,
    TableRow,
    QmTableHeader,
    QmTableCell,
    RawInline,
    StyleHints,
  ];
}

// The list the editor builds on; the live editor swaps in node views and adds its
// behaviour extensions, none of which add node or mark types.
export const editorExtensions: AnyExtension[] = createEditorExtensions();

let shared: Schema | null = null;

export function markdownSchemaOf(): Schema {
  if (!shared) shared = getSchema(editorExtensions);
  return shared;
}

export { getSchema };
