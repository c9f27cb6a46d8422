// The live editor's behaviour over the schema: emphasis input and paste rules, keys,
// the table plugin and node views. None of it adds or changes a node or mark type, so
// the editor's schema is the one parsing and serialising use.

import { combineTransactionSteps, Extension, markInputRule, markPasteRule } from "@tiptap/core";
import type { AnyExtension, NodeConfig } from "@tiptap/core";
import { DOMParser, type Mark, type MarkType, type Node as PMNode, type ParseOptions, type Schema, type TagParseRule } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { ReplaceStep } from "@tiptap/pm/transform";
import StarterKit from "@tiptap/starter-kit";
import { matchPasted, matchTyped } from "./emphasis-rules.ts";
import { defaultMarkdownIt } from "./markdown-it.ts";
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

// An autolink (<https://example.org>) shows its address as its text. The link mark is
// inclusive, so a key typed against either end of one would join the link, its text would
// no longer be its address, and the note would get it respelled as [text](address). Text
// typed there stays beside the autolink instead, as it does in the file. Typed inside one,
// or where joining makes the text the address again (a deleted last character typed
// again, an undo), it stays in the link.
function autolinkText(text: string, href: string): boolean {
  const md = defaultMarkdownIt();
  return md.normalizeLink(text) === href || md.normalizeLink(`mailto:${text}`) === href;
}

function autolinkEdgeMark(doc: PMNode, from: number, to: number, link: MarkType): Mark | null {
  const $from = doc.resolve(from);
  const $to = doc.resolve(to);
  const parent = $from.parent;
  if (parent !== $to.parent || !parent.isTextblock) return null;
  const mark = parent.childAfter($from.parentOffset).node?.marks.find((m) => m.type === link && m.attrs.markup === "autolink");
  if (!mark || !doc.rangeHasMark(from, to, mark)) return null;
  const before = $from.nodeBefore ? mark.isInSet($from.nodeBefore.marks) : false;
  const after = $to.nodeAfter ? mark.isInSet($to.nodeAfter.marks) : false;
  // On both sides: typed inside the link. On neither: the link is all new (a paste, say).
  if (before === after) return null;
  // The link's whole text, the typed text included.
  let { index: first, offset: start } = parent.childAfter($from.parentOffset);
  while (first > 0 && mark.isInSet(parent.child(first - 1).marks)) start -= parent.child(--first).nodeSize;
  let { index: last, offset: end } = parent.childBefore($to.parentOffset);
  end += parent.child(last).nodeSize;
  while (last + 1 < parent.childCount && mark.isInSet(parent.child(last + 1).marks)) end += parent.child(++last).nodeSize;
  const text = parent.textBetween(start, end);
  const typed = $to.parentOffset - $from.parentOffset;
  const without = before ? text.slice(0, text.length - typed) : text.slice(typed);
  const href = mark.attrs.href as string;
  return autolinkText(without, href) && !autolinkText(text, href) ? mark : null;
}

function autolinkEdgesPlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("qm-autolink-edges"),
    appendTransaction(transactions, oldState, state) {
      const link = state.schema.marks.link;
      if (!link || !transactions.some((tr) => tr.docChanged)) return null;
      const transform = combineTransactionSteps(oldState.doc, [...transactions]);
      let out: Transaction | null = null;
      transform.steps.forEach((step, index) => {
        if (!(step instanceof ReplaceStep) || !step.slice.size) return;
        const mapping = transform.mapping.slice(index + 1);
        const from = mapping.map(step.from, 1);
        const to = mapping.map(step.from + step.slice.size, -1);
        if (from >= to) return;
        const mark = autolinkEdgeMark(state.doc, from, to, link);
        if (mark) (out ??= state.tr).removeMark(from, to, mark);
      });
      return out;
    },
  });
}

const AutolinkEdges = Extension.create({
  name: "qmAutolinkEdges",
  addProseMirrorPlugins() {
    return [autolinkEdgesPlugin()];
  },
});

export interface EditorExtensionOptions {
  // Node views of the live editor (they change no node or mark type).
  imageView?: NodeConfig["addNodeView"];
  rawBlockView?: NodeConfig["addNodeView"];
}

export function createEditorExtensions(options: EditorExtensionOptions = {}): AnyExtension[] {
  const parts = schemaExtensionList({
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
  return [...parts, AutolinkEdges];
}

// The list the editor builds on; the live editor swaps in node views and adds its own
// extensions, none of which add node or mark types.
export const editorExtensions: AnyExtension[] = createEditorExtensions();
