// The live editor's behaviour over the schema: emphasis input and paste rules, keys,
// the table plugin and node views. None of it adds or changes a node or mark type, so
// the editor's schema is the one parsing and serialising use.

import { markInputRule, markPasteRule } from "@tiptap/core";
import type { AnyExtension, NodeConfig } from "@tiptap/core";
import { DOMParser, type MarkType, type ParseOptions, type Schema, type TagParseRule } from "@tiptap/pm/model";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import StarterKit from "@tiptap/starter-kit";
import { matchPasted, matchTyped } from "./emphasis-rules.ts";
import { KIT_SCHEMA, SCHEMA_PARTS, schemaExtensionList } from "./schema.ts";
import { enterInTable, swallowInTable, tableShapePlugin } from "./table-node.ts";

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

const Kit = StarterKit.configure({
  ...KIT_SCHEMA,
  dropcursor: { color: "var(--ink)", width: 1, class: "qm-dropcursor" },
});

const Bold = SCHEMA_PARTS.bold.extend({
  addInputRules() {
    return emphasisRules(["**", "__"], () => this.type).input;
  },
  addPasteRules() {
    return emphasisRules(["**", "__"], () => this.type).paste;
  },
});

const Italic = SCHEMA_PARTS.italic.extend({
  addInputRules() {
    return emphasisRules(["*", "_"], () => this.type).input;
  },
  addPasteRules() {
    return emphasisRules(["*", "_"], () => this.type).paste;
  },
});

const Strike = SCHEMA_PARTS.strike.extend({
  addInputRules() {
    return emphasisRules(["~~"], () => this.type).input;
  },
  addPasteRules() {
    return emphasisRules(["~~"], () => this.type).paste;
  },
});

const Code = SCHEMA_PARTS.code.extend({
  addKeyboardShortcuts() {
    return {};
  },
});

const TaskItem = SCHEMA_PARTS.taskItem.configure({
  a11y: { checkboxLabel: (node: { textContent: string }) => node.textContent || " " },
});

// HTML from other programs has line feeds and runs of spaces as source formatting, so a
// pasted foreign paragraph has its white space collapsed although a paragraph keeps line
// feeds ("pre"). The editor's own copy (and text pasted as text) keeps white space.
function clipboardParser(schema: Schema): DOMParser {
  const own = DOMParser.fromSchema(schema);
  const collapsing = own.rules.map((rule) => {
    const type = "node" in rule && rule.node ? schema.nodes[rule.node] : undefined;
    return type && type.whitespace === "pre" && !type.spec.code ? { ...(rule as TagParseRule), preserveWhitespace: false } : rule;
  });
  const foreign = new DOMParser(schema, collapsing);
  return new (class extends DOMParser {
    override parseSlice(dom: globalThis.Node, options: ParseOptions = {}) {
      return options.preserveWhitespace ? own.parseSlice(dom, options) : foreign.parseSlice(dom, options);
    }
  })(schema, own.rules as TagParseRule[]);
}

const Paragraph = SCHEMA_PARTS.paragraph.extend({
  addProseMirrorPlugins() {
    return [new Plugin({ key: new PluginKey("qm-paste-whitespace"), props: { clipboardParser: clipboardParser(this.editor.schema) } })];
  },
});

const Table = SCHEMA_PARTS.table.extend({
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
});

export interface EditorExtensionOptions {
  // Node views of the live editor (they change no node or mark type).
  imageView?: NodeConfig["addNodeView"];
  rawBlockView?: NodeConfig["addNodeView"];
}

export function createEditorExtensions(options: EditorExtensionOptions = {}): AnyExtension[] {
  return schemaExtensionList({
    kit: Kit,
    paragraph: Paragraph,
    bold: Bold,
    italic: Italic,
    strike: Strike,
    code: Code,
    taskItem: TaskItem,
    table: Table,
    image: options.imageView ? SCHEMA_PARTS.image.extend({ addNodeView: options.imageView }) : SCHEMA_PARTS.image,
    rawBlock: options.rawBlockView ? SCHEMA_PARTS.rawBlock.extend({ addNodeView: options.rawBlockView }) : SCHEMA_PARTS.rawBlock,
  });
}

// The list the editor builds on; the live editor swaps in node views and adds its own
// extensions, none of which add node or mark types.
export const editorExtensions: AnyExtension[] = createEditorExtensions();
