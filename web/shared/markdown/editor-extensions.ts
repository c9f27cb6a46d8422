// The live editor's behaviour over the schema: emphasis input and paste rules, keys,
// the table plugin and node views. None of it adds or changes a node or mark type, so
// the editor's schema is the one parsing and serialising use.

import { combineTransactionSteps, Extension, getChangedRanges, markInputRule, markPasteRule } from "@tiptap/core";
import type { AnyExtension, NodeConfig } from "@tiptap/core";
import { DOMParser, Mark, type MarkType, type Node as PMNode, type ParseOptions, type ResolvedPos, type Schema, type TagParseRule } from "@tiptap/pm/model";
import { isHistoryTransaction } from "@tiptap/pm/history";
import { Plugin, PluginKey, TextSelection, type Transaction } from "@tiptap/pm/state";
import { AddMarkStep, ReplaceStep } from "@tiptap/pm/transform";
import { matchPasted, matchTyped } from "./emphasis-rules.ts";
import { defaultMarkdownIt } from "./markdown-it.ts";
import { KIT_SCHEMA, KitSpec, SCHEMA_PARTS, schemaExtensionList } from "./schema.ts";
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

const Kit = KitSpec.configure({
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

// A link written as its address (<https://example.org>, or bare) shows that address as its
// text, and the file holds nothing else: editing the text edits the address. So the link's
// address follows its text and the link keeps its spelling; text that is no longer an
// address keeps the one it had, and is written [text](address). A bare address has no
// closing mark in the file: what goes on from its end, as far as the Markdown reader takes
// it into the address, is the longer address (a "." or ")" after it is not).
type LinkRun = { from: number; to: number; mark: Mark };

/** The address the Markdown reader makes of `text` between angle brackets, or null. */
function angleAddress(text: string): string | null {
  const tokens = defaultMarkdownIt().parseInline(`<${text}>`, {})[0]?.children ?? [];
  const [open, inner, close] = tokens;
  const whole = tokens.length === 3 && open!.type === "link_open" && open!.markup === "autolink" && inner!.content === text && close!.type === "link_close";
  return whole ? open!.attrGet("href") : null;
}

/** The bare address at the start of `text` as the Markdown reader links it: its length and address. */
function bareAddress(text: string): { length: number; href: string } | null {
  const md = defaultMarkdownIt();
  const found = md.linkify.match(text)?.[0];
  if (!found || found.index !== 0) return null;
  const href = md.normalizeLink(found.url);
  return md.validateLink(href) ? { length: found.lastIndex, href } : null;
}

/** The runs of a textblock's children that carry one link written as its address. */
function addressLinkRuns(block: PMNode, start: number, link: MarkType): LinkRun[] {
  const runs: LinkRun[] = [];
  let pos = start;
  block.forEach((child) => {
    const mark = child.marks.find((m) => m.type === link);
    const last = runs[runs.length - 1];
    if (mark && last && last.to === pos && last.mark.eq(mark)) last.to += child.nodeSize;
    else if (mark && (mark.attrs.markup === "autolink" || mark.attrs.markup === "linkify")) runs.push({ from: pos, to: pos + child.nodeSize, mark });
    pos += child.nodeSize;
  });
  return runs;
}

/** The link's new extent and address for its text as it now stands, or null to leave it. */
function followedLink(doc: PMNode, run: LinkRun): { to: number; href: string } | null {
  const text = doc.textBetween(run.from, run.to, "\uFFFC", "\uFFFC");
  if (run.mark.attrs.markup === "autolink") {
    const href = angleAddress(text);
    return href === null ? null : { to: run.to, href };
  }
  const found = bareAddress(text + plainAfter(doc, run.to));
  return found === null ? null : { to: run.from + found.length, href: found.href };
}

/**
 * Whether the Markdown reader still links a bare address where it now stands: a letter typed
 * right before it (`xhttps://…`) makes the file read it as plain text, a bracket or a space
 * does not.
 */
function linkedWhereItStands(doc: PMNode, run: LinkRun): boolean {
  const lead = plainBefore(doc, run.from);
  return !lead || linkedAfter(lead, doc.textBetween(run.from, run.to, "\uFFFC", "\uFFFC")) !== null;
}

/**
 * The bare address the Markdown reader finds in plain text starting at `pos`, read with the
 * plain text before it: what a deletion right before an address made plain text by a letter
 * typed there (see above) links again, so the file keeps the address as written.
 */
function addressStartingAt(doc: PMNode, pos: number): { to: number; href: string } | null {
  const word = plainAfter(doc, pos);
  const found = word ? linkedAfter(plainBefore(doc, pos), word) : null;
  return found && { to: pos + found.length, href: found.href };
}

/** The bare address the Markdown reader links in `lead + text` when it starts right after `lead`: its length and address. */
function linkedAfter(lead: string, text: string): { length: number; href: string } | null {
  const tokens = defaultMarkdownIt().parseInline(lead + text, {})[0]?.children ?? [];
  let offset = 0;
  for (const [index, token] of tokens.entries()) {
    if (token.type === "link_open" && token.markup === "linkify") {
      const inner = tokens[index + 1];
      return offset === lead.length && inner?.type === "text" ? { length: inner.content.length, href: token.attrGet("href") ?? "" } : null;
    }
    if (token.type === "text") offset += token.content.length;
  }
  return null;
}

/** What stands before `pos` back to white space, when it is plain text. */
function plainBefore(doc: PMNode, pos: number): string {
  const before = doc.resolve(pos).nodeBefore;
  return before?.isText && before.marks.length === 0 ? /\S*$/.exec(before.text!)![0] : "";
}

/** What follows `pos` up to white space, when it is plain text a bare address could go on into. */
function plainAfter(doc: PMNode, pos: number): string {
  const after = doc.resolve(pos).nodeAfter;
  return after?.isText && after.marks.length === 0 ? /^\S*/.exec(after.text!)![0] : "";
}

/** How far a change may be from a link and still make it go on: a bare address reads on into the plain text after it. */
function linkReach(doc: PMNode, run: LinkRun): number {
  return run.mark.attrs.markup === "linkify" ? run.to + plainAfter(doc, run.to).length : run.to;
}

// A link the editor makes of an address typed or pasted as text (the kit's automatic
// links) stands in the file as the bare address, as one read from it would: it is spelled
// as one, so text typed at its end later goes on with it as the file then reads.
function markTypedAddresses(transactions: readonly Transaction[], doc: PMNode, link: MarkType, tr: Transaction): void {
  transactions.forEach((t, n) => {
    t.steps.forEach((step, i) => {
      if (!(step instanceof AddMarkStep) || step.mark.type !== link || step.mark.attrs.markup != null || step.mark.attrs.refStyle != null) return;
      let from = t.mapping.slice(i + 1).map(step.from, 1);
      let to = t.mapping.slice(i + 1).map(step.to, -1);
      for (const later of transactions.slice(n + 1)) {
        from = later.mapping.map(from, 1);
        to = later.mapping.map(to, -1);
      }
      if (from >= to) return;
      const text = doc.textBetween(from, to, "\uFFFC", "\uFFFC");
      const found = bareAddress(text);
      if (!found || found.length !== text.length || found.href !== step.mark.attrs.href || !doc.rangeHasMark(from, to, step.mark)) return;
      tr.addMark(from, to, link.create({ ...step.mark.attrs, markup: "linkify" }));
    });
  });
}

// Backspace at a link's end leaves the caret in the link, as the caret stays inside the
// brackets in the file: the key typed next (the last letter again, say) joins it.
function linkBeforeDeletedEnd(last: Transaction, link: MarkType): Mark | null {
  const step = last.steps[last.steps.length - 1];
  if (!last.selection.empty || !(step instanceof ReplaceStep) || step.slice.size || step.from === step.to) return null;
  if (last.mapping.map(step.from) !== last.selection.from) return null;
  const deleted = last.docs[last.steps.length - 1]!.nodeAt(step.to - 1);
  const $caret = last.selection.$from;
  const mark = $caret.nodeBefore?.marks.find((m) => m.type === link);
  if (!mark || mark.isInSet($caret.nodeAfter?.marks ?? []) || !deleted?.marks.some((m) => m.type === link)) return null;
  return mark;
}

/**
 * The marks text typed at `$caret` takes when the caret stands at a link's edge, or null
 * when it does not: those of the text outside the link (none at the block's edge) and the
 * emphasis the file writes around the link, as the file has the link's delimiters between
 * the two. The marks written inside the link stay inside it.
 */
export function marksAtLinkEdge($caret: ResolvedPos, link: MarkType): readonly Mark[] | null {
  if ($caret.textOffset || !$caret.parent.inlineContent) return null;
  const before = $caret.nodeBefore;
  const after = $caret.nodeAfter;
  const linkBefore = before ? link.isInSet(before.marks) : undefined;
  const linkAfter = after ? link.isInSet(after.marks) : undefined;
  if (!linkBefore === !linkAfter) return null;
  const [inside, outside, mark] = linkBefore ? [before!, after, linkBefore] : [after!, before, linkAfter!];
  let marks = outside ? outside.marks : Mark.none;
  const around = typeof mark.attrs.within === "string" ? mark.attrs.within.split(" ") : [];
  for (const m of inside.marks) {
    if (around.includes(m.type.name) && !m.type.isInSet(marks)) marks = m.addToSet(marks);
  }
  return marks;
}

// Addresses a letter typed right before them made plain text, where each now starts, with
// the link it had: deleting that letter links the address again. Only these: plain text
// that reads as an address elsewhere was written escaped, and stays so.
type Unlinked = readonly { pos: number; mark: Mark }[];
const ADDRESS_LINKS = new PluginKey<Unlinked>("qm-address-links");
// How many a note remembers; the oldest go first.
const UNLINKED_KEPT = 16;

function addressLinksPlugin(): Plugin<Unlinked> {
  return new Plugin<Unlinked>({
    key: ADDRESS_LINKS,
    state: {
      init: () => [],
      apply(tr, value) {
        const next = tr.docChanged ? value.map(({ pos, mark }) => ({ pos: tr.mapping.map(pos, 1), mark })) : value;
        const change = tr.getMeta(ADDRESS_LINKS) as { add?: Unlinked; drop?: readonly number[] } | undefined;
        if (!change) return next;
        const kept = next.filter(({ pos }) => !change.drop?.includes(pos));
        return [...kept, ...(change.add ?? [])].slice(-UNLINKED_KEPT);
      },
    },
    appendTransaction(transactions, oldState, state) {
      const link = state.schema.marks.link;
      if (!link) return null;
      // An undo puts back a link as it was.
      if (!transactions.some((tr) => tr.docChanged) || transactions.some(isHistoryTransaction)) {
        const tr = state.tr;
        return storeMarksAtLinkEdge(tr, link) ? tr : null;
      }
      const tr = state.tr;
      const unlinked: { pos: number; mark: Mark }[] = [];
      markTypedAddresses(transactions, state.doc, link, tr);
      const done = new Set<number>();
      for (const { newRange } of getChangedRanges(combineTransactionSteps(oldState.doc, [...transactions]))) {
        state.doc.nodesBetween(Math.max(0, newRange.from - 1), Math.min(state.doc.content.size, newRange.to + 1), (node, pos) => {
          if (!node.isTextblock) return true;
          for (const run of addressLinkRuns(node, pos + 1, link)) {
            if (linkReach(state.doc, run) < newRange.from || run.from > newRange.to || done.has(run.from)) continue;
            done.add(run.from);
            if (run.mark.attrs.markup === "linkify" && !linkedWhereItStands(state.doc, run)) {
              tr.removeMark(run.from, run.to, run.mark);
              unlinked.push({ pos: run.from, mark: run.mark });
              continue;
            }
            const next = followedLink(state.doc, run);
            if (!next || (next.to === run.to && next.href === run.mark.attrs.href)) continue;
            tr.removeMark(run.from, Math.max(run.to, next.to), run.mark);
            tr.addMark(run.from, next.to, link.create({ ...run.mark.attrs, href: next.href }));
          }
          return false;
        });
      }
      const relinked: number[] = [];
      const remembered = ADDRESS_LINKS.getState(state) ?? [];
      for (const { oldRange, newRange } of getChangedRanges(combineTransactionSteps(oldState.doc, [...transactions]))) {
        if (newRange.from !== newRange.to || oldRange.from === oldRange.to) continue;
        const was = remembered.find(({ pos }) => pos === newRange.to);
        const found = was && addressStartingAt(tr.doc, newRange.to);
        if (!was || !found) continue;
        tr.addMark(newRange.to, found.to, found.href === was.mark.attrs.href ? was.mark : link.create({ ...was.mark.attrs, href: found.href }));
        relinked.push(was.pos);
      }
      if (unlinked.length || relinked.length) tr.setMeta(ADDRESS_LINKS, { add: unlinked, drop: relinked });
      // Mark steps move nothing, so the caret is where the key left it.
      if (linkBeforeDeletedEnd(transactions[transactions.length - 1]!, link)) {
        const $caret = tr.doc.resolve(state.selection.from);
        const mark = $caret.nodeBefore?.marks.find((m) => m.type === link);
        if (mark) tr.setStoredMarks(mark.addToSet($caret.marks()));
      }
      if (!tr.storedMarksSet) storeMarksAtLinkEdge(tr, link);
      return tr.docChanged || tr.storedMarksSet ? tr : null;
    },
  });
}

// A caret at a link's edge holds the marks of the text outside the link (the editor would
// carry a code or bold mark of the link's text on into the key), unless a key such as
// Ctrl+B already chose the marks the next text takes.
function storeMarksAtLinkEdge(tr: Transaction, link: MarkType): boolean {
  const { selection } = tr;
  if (!selection.empty || tr.storedMarks || !(selection instanceof TextSelection)) return false;
  const marks = marksAtLinkEdge(selection.$from, link);
  if (!marks || Mark.sameSet(marks, selection.$from.marks())) return false;
  tr.setStoredMarks(marks);
  return true;
}

const AddressLinks = Extension.create({
  name: "qmAddressLinks",
  addProseMirrorPlugins() {
    return [addressLinksPlugin()];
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
  return [...parts, AddressLinks];
}

// The list the editor builds on; the live editor swaps in node views and adds its own
// extensions, none of which add node or mark types.
export const editorExtensions: AnyExtension[] = createEditorExtensions();
