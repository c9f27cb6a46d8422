// Markdown text to editor document: markdown-it tokens, this system's token passes, and
// prosemirror-markdown's bridge into the shared schema.

import type MarkdownIt from "markdown-it";
import type Token from "markdown-it/lib/token.mjs";
import { Fragment, type Mark, type Node as PMNode, type Schema } from "@tiptap/pm/model";
import { DocBuilder, type TokenSpec } from "./doc-builder.ts";
import { createMarkdownIt, defaultMarkdownIt, rulesOf, type CoreRule } from "./markdown-it.ts";
import { markdownSchemaOf } from "./schema.ts";

export interface Reference {
  href: string;
  title: string | null;
}
export type ReferenceMap = Map<string, Reference>;

export interface ItemRange {
  first: number;
  end: number;
}

export interface BlockRecord {
  first: number;
  end: number;
  empties: number;
  items: ItemRange[];
}

export interface ParseOptions {
  afterFrontMatter?: boolean;
  references?: ReferenceMap;
  schema?: Schema;
  // "tokens": every table is read as a table, also one wider than its header (HTML
  // shows the verbatim tables of a note that way).
  tables?: "tokens";
}

export interface ParseResult {
  doc: PMNode;
  records: BlockRecord[];
  references: ReferenceMap;
  lines: string[];
}

interface ParseContext {
  lines: string[];
  records: BlockRecord[];
  afterFrontMatter: boolean;
  // An inline token's children, read on first asking (see `tokenize`).
  children?: (t: Token) => Token[];
  // The empty paragraphs before a top-level block, as tokens (see `blockPass`).
  before?: Map<Token, Token[]>;
}

// ---------------------------------------------------------------------------
// Inline token pass

const U_OPEN = /^<u>$/i;
const U_CLOSE = /^<\/u>$/i;
const WHITESPACE_REF = /^&#(?:32|9|x20|x9);$/i;

export function pairUnderlines(children: Token[]): void {
  for (let i = 0; i < children.length; i++) {
    const open = children[i]!;
    if (open.type !== "html_inline" || !U_OPEN.test(open.content)) continue;
    let depth = 0;
    let visible = false;
    for (let j = i + 1; j < children.length; j++) {
      const t = children[j]!;
      if (t.type === "html_inline" && U_OPEN.test(t.content)) break;
      if (t.type === "html_inline" && U_CLOSE.test(t.content)) {
        if (depth === 0 && visible) {
          open.type = "underline_open";
          open.nesting = 1;
          open.markup = open.content;
          t.type = "underline_close";
          t.nesting = -1;
          t.markup = t.content;
        }
        break;
      }
      if (t.nesting === 1) depth++;
      else if (t.nesting === -1) {
        depth--;
        if (depth < 0) break;
      } else if (t.type === "text") {
        if (/\S/.test(t.content)) visible = true;
      } else if (t.type !== "softbreak" && t.type !== "hardbreak") {
        visible = true;
      }
    }
  }
}

// Inside a picture's description every piece reads as the alt's plain text, so an
// entity stays its decoded character there.
export function inlinePass(children: Token[], inImage = false): void {
  pairUnderlines(children);
  for (const t of children) {
    switch (t.type) {
      case "softbreak":
        t.type = "text";
        t.content = "\n";
        break;
      case "text_special":
        if (!inImage && t.info === "entity" && !WHITESPACE_REF.test(t.markup)) {
          t.type = "raw_inline";
          t.info = "entity";
          t.content = t.markup;
        } else {
          t.type = "text";
        }
        break;
      case "html_inline":
        t.type = "raw_inline";
        t.info = "html";
        break;
    }
    if (t.type === "image" && t.children) inlinePass(t.children, true);
  }
}

// A mark cannot hold itself: "*a *b* c*" is one italic run in the editor. The inner
// pair goes, or its closing token would end the outer run early and " c" would lose
// its italic in the editor and in every regenerated text.
const NESTABLE_MARKS = new Map<string, number>(["em", "strong", "s"].flatMap((kind, k) => [[`${kind}_open`, k], [`${kind}_close`, k]]));

// The editor keeps a text's marks in one fixed order, the link's outside the emphasis
// inside it; the file may have written them the other way round ("**[a](u)**"). A link
// records the emphasis written around it, outermost first, so that it is written back so.
const EMPHASIS_MARKS: Record<string, string> = { strong_open: "bold", em_open: "italic", s_open: "strike", underline_open: "underline" };

export function markLinksWithin(children: Token[]): void {
  const open: string[] = [];
  for (const t of children) {
    if (t.type === "link_open") {
      const around = open.filter((name) => name !== "");
      if (around.length) t.meta = { ...(t.meta ?? {}), within: around.join(" ") };
    } else if (t.nesting === 1) open.push(EMPHASIS_MARKS[t.type] ?? "");
    else if (t.nesting === -1 && t.type !== "link_close") open.pop();
  }
}

export function flattenNestedMarks(children: Token[]): void {
  const depth = [0, 0, 0];
  let kept = 0;
  for (const t of children) {
    const kind = t.nesting !== 0 ? NESTABLE_MARKS.get(t.type) : undefined;
    if (kind !== undefined) {
      const d = depth[kind]!;
      depth[kind] = t.nesting === 1 ? d + 1 : d - 1;
      if ((t.nesting === 1 && d > 0) || (t.nesting === -1 && d > 1)) continue;
    }
    children[kept++] = t;
  }
  children.length = kept;
}

// ---------------------------------------------------------------------------
// Block token pass

const TASK_BOX = /^\[([ xX])\](?=[ \t]|$)/;

function isBlankLine(line: string | undefined): boolean {
  return line === undefined || /^[ \t]*$/.test(line);
}

function findClose(tokens: Token[], open: number): number {
  const level = tokens[open]!.level;
  for (let i = open + 1; i < tokens.length; i++) {
    const t = tokens[i]!;
    if (t.level === level && t.nesting === -1) return i;
  }
  return tokens.length - 1;
}

export function markTaskLists(tokens: Token[], childrenOf: (t: Token) => Token[] = (t) => t.children ?? []): void {
  for (let i = 0; i < tokens.length; i++) {
    const list = tokens[i]!;
    if (list.type !== "bullet_list_open") continue;
    const close = findClose(tokens, i);
    const items: number[] = [];
    for (let j = i + 1; j < close; j++) {
      const t = tokens[j]!;
      if (t.type === "list_item_open" && t.level === list.level + 1) items.push(j);
    }
    if (!items.length) continue;
    const boxes: RegExpExecArray[] = [];
    for (const j of items) {
      const para = tokens[j + 1];
      const inline = tokens[j + 2];
      const m = para?.type === "paragraph_open" && inline?.type === "inline" ? TASK_BOX.exec(inline.content) : null;
      if (!m) break;
      boxes.push(m);
    }
    if (boxes.length !== items.length) continue;
    list.type = "task_list_open";
    tokens[close]!.type = "task_list_close";
    items.forEach((j, k) => {
      const item = tokens[j]!;
      item.type = "task_item_open";
      item.attrSet("checked", boxes[k]![1] === " " ? "false" : "true");
      tokens[findClose(tokens, j)]!.type = "task_item_close";
      const inline = tokens[j + 2]!;
      // Read before the box leaves the content they are read from.
      const children = childrenOf(inline);
      const cut = /^\[[ xX]\][ \t]*/.exec(inline.content)![0].length;
      inline.content = inline.content.slice(cut);
      let left = cut;
      while (left > 0 && children.length && children[0]!.type === "text") {
        const first = children[0]!;
        if (first.content.length <= left) {
          left -= first.content.length;
          children.shift();
        } else {
          first.content = first.content.slice(left);
          left = 0;
        }
      }
    });
  }
}

function emptyParagraph(TokenCtor: new (type: string, tag: string, nesting: 0 | 1 | -1) => Token): Token[] {
  const open = new TokenCtor("paragraph_open", "p", 1);
  const inline = new TokenCtor("inline", "", 0);
  inline.children = [];
  inline.content = "";
  const close = new TokenCtor("paragraph_close", "p", -1);
  return [open, inline, close];
}

const HR_LINE = /^([-*_])(?:[ \t]*\1){2,}$/;
// The markers of the list items and quotes a line opens, one at a time.
const CONTAINER_MARKER = /^[ \t]*(?:[-+*]|\d{1,9}[.)]|>)[ \t]*/;

/**
 * A rule's line as written, without the markers of the list items or quotes it opens
 * (`- * * *` is an item holding the rule `* * *`): the fewest markers taken off that leave
 * a rule.
 */
function ruleMarkup(line: string): string | null {
  let rest = line;
  for (;;) {
    const trimmed = rest.trim();
    if (HR_LINE.test(trimmed)) return trimmed;
    const marker = CONTAINER_MARKER.exec(rest);
    if (!marker || marker[0].length === 0) return null;
    rest = rest.slice(marker[0].length);
  }
}

// Marks task lists and records each top-level block's lines. The tokens stay as they are:
// the empty paragraphs that extra blank lines before a block stand for go into
// `ctx.before`, and a table cell's paragraph is opened by the cell's own mapping.
export function blockPass(tokens: Token[], ctx: ParseContext): Token[] {
  markTaskLists(tokens, ctx.children);
  const TokenCtor = (tokens[0]?.constructor ?? null) as (new (type: string, tag: string, nesting: 0 | 1 | -1) => Token) | null;
  let prevEnd = -1;
  let current: BlockRecord | null = null;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i]!;
    if (t.level === 0 && t.nesting !== -1 && t.map && TokenCtor) {
      const first = t.map[0];
      let end = t.map[1];
      while (end > first + 1 && isBlankLine(ctx.lines[end - 1])) end--;
      let empties: number;
      if (prevEnd < 0) empties = Math.max(0, first - (ctx.afterFrontMatter ? 1 : 0));
      else empties = Math.max(0, first - prevEnd - 1);
      if (empties > 0) {
        const before: Token[] = [];
        for (let k = 0; k < empties; k++) before.push(...emptyParagraph(TokenCtor));
        (ctx.before ??= new Map()).set(t, before);
      }
      current = { first, end, empties, items: [] };
      ctx.records.push(current);
      prevEnd = end;
    }
    if (t.level === 1 && current && (t.type === "list_item_open" || t.type === "task_item_open") && t.map) {
      let end = t.map[1];
      while (end > t.map[0] + 1 && isBlankLine(ctx.lines[end - 1])) end--;
      current.items.push({ first: t.map[0], end });
    }
    if (t.type === "hr" && t.map) {
      const markup = ruleMarkup(ctx.lines[t.map[0]] ?? "");
      if (markup !== null) t.markup = markup;
    }
    if (t.type === "html_block") {
      t.type = "raw_block";
      t.info = "html";
      if (t.content.endsWith("\n")) t.content = t.content.slice(0, -1);
    }
  }
  return tokens;
}

// ---------------------------------------------------------------------------
// Token to document mapping

// markdown-it hides the paragraphs of a tight list. The first item may begin with another
// block (a heading, raw HTML), so the first paragraph directly inside any item decides.
function listIsTight(tokens: Token[], i: number): boolean {
  const level = tokens[i]!.level;
  while (++i < tokens.length) {
    const t = tokens[i]!;
    if (t.level === level && t.nesting === -1) break;
    if (t.type === "paragraph_open" && t.level === level + 2) return !!t.hidden;
  }
  return false;
}

const ALIGN = /text-align:\s*(left|center|right)/;

// A table's cells repeat a few styles: each is read once.
const alignments = new Map<string, string | null>();

function alignOf(tok: Token): string | null {
  const style = tok.attrGet("style") ?? "";
  let align = alignments.get(style);
  if (align === undefined) {
    const m = ALIGN.exec(style);
    align = m ? m[1]! : null;
    if (alignments.size < 64) alignments.set(style, align);
  }
  return align;
}

function inlineText(children: Token[] | null): string {
  let text = "";
  for (const c of children ?? []) {
    // Inline math is text the reader sees; raw HTML is markup and has no text of its own.
    if (c.type === "text" || c.type === "code_inline" || (c.type === "raw_inline" && c.info === "math")) text += c.content;
    else if (c.type === "image") text += inlineText(c.children);
  }
  return text;
}

function refAttrs(tok: Token): Record<string, string | null> {
  const meta = (tok.meta ?? {}) as Record<string, string | null>;
  return {
    refStyle: meta.refStyle ?? null,
    refLabel: meta.refLabel ?? null,
    destStyle: meta.destStyle ?? null,
    titleStyle: meta.titleStyle ?? null,
  };
}

function linkAttrs(tok: Token): Record<string, string | null> {
  return { ...refAttrs(tok), within: (tok.meta as { within?: string } | null)?.within ?? null };
}

function orderedStart(tok: Token): number {
  const n = Number(tok.attrGet("start"));
  return Number.isFinite(n) && n > 0 ? n : 1;
}

interface Parser {
  parse(text: string, env: Record<string, unknown>, ctx: ParseContext): PMNode;
}

const parserCache = new WeakMap<Schema, Parser>();
const tableParserCache = new WeakMap<Schema, Parser>();
let tablesMarkdownIt: MarkdownIt | null = null;

const TOKENS = {
  blockquote: { block: "blockquote" },
  paragraph: { block: "paragraph" },
  list_item: { block: "listItem", getAttrs: (tok: Token) => ({ num: tok.info || null }) },
  bullet_list: {
    block: "bulletList",
    getAttrs: (tok: Token, tokens: Token[], i: number) => ({ markup: tok.markup || null, tight: listIsTight(tokens, i) }),
  },
  ordered_list: {
    block: "orderedList",
    getAttrs: (tok: Token, tokens: Token[], i: number) => ({
      start: orderedStart(tok),
      markup: tok.markup || null,
      tight: listIsTight(tokens, i),
    }),
  },
  task_list: {
    block: "taskList",
    getAttrs: (tok: Token, tokens: Token[], i: number) => ({ markup: tok.markup || null, tight: listIsTight(tokens, i) }),
  },
  task_item: { block: "taskItem", getAttrs: (tok: Token) => ({ checked: tok.attrGet("checked") === "true" }) },
  heading: { block: "heading", getAttrs: (tok: Token) => ({ level: Number(tok.tag.slice(1)), markup: tok.markup }) },
  code_block: { block: "codeBlock", noCloseToken: true, getAttrs: () => ({ markup: "" }) },
  fence: {
    block: "codeBlock",
    noCloseToken: true,
    getAttrs: (tok: Token) => {
      const info = tok.info.trim();
      return { language: info ? info.split(/\s+/)[0] : null, markup: tok.markup, info: tok.info || null };
    },
  },
  hr: { node: "horizontalRule", getAttrs: (tok: Token) => ({ markup: tok.markup }) },
  hardbreak: { node: "hardBreak", getAttrs: (tok: Token) => ({ markup: tok.markup || null }) },
  em: { mark: "italic", getAttrs: (tok: Token) => ({ markup: tok.markup }) },
  strong: { mark: "bold", getAttrs: (tok: Token) => ({ markup: tok.markup }) },
  s: { mark: "strike", getAttrs: (tok: Token) => ({ markup: tok.markup }) },
  underline: { mark: "underline" },
  link: {
    mark: "link",
    getAttrs: (tok: Token) => ({
      href: tok.attrGet("href") ?? "",
      title: tok.attrGet("title") ?? null,
      markup: tok.markup || null,
      ...linkAttrs(tok),
    }),
  },
  code_inline: { mark: "code", noCloseToken: true },
  image: {
    node: "image",
    getAttrs: (tok: Token) => ({
      src: tok.attrGet("src") ?? "",
      alt: tok.children && tok.children.length ? inlineText(tok.children) : tok.content || null,
      title: tok.attrGet("title") ?? null,
      ...refAttrs(tok),
    }),
  },
  table: { block: "table" },
  tr: { block: "tableRow" },
  thead: { ignore: true },
  tbody: { ignore: true },
  th: { block: "tableHeader", inner: "paragraph", getAttrs: (tok: Token) => ({ align: alignOf(tok) }) },
  td: { block: "tableCell", inner: "paragraph", getAttrs: (tok: Token) => ({ align: alignOf(tok) }) },
  raw_block: { node: "rawBlock", getAttrs: (tok: Token) => ({ kind: tok.info, source: tok.content }) },
  raw_inline: { node: "rawInline", getAttrs: (tok: Token) => ({ kind: tok.info, source: tok.content }) },
};

const INLINE_KNOWN = new Set([
  "text",
  "hardbreak",
  "em_open",
  "em_close",
  "strong_open",
  "strong_close",
  "s_open",
  "s_close",
  "underline_open",
  "underline_close",
  "link_open",
  "link_close",
  "code_inline",
  "image",
  "raw_inline",
]);

// Anything markdown-it may add that the mapping does not know is read as its text, so
// an unexpected token can never stop a note from opening.
function guardInline(children: Token[]): void {
  for (const t of children) {
    if (INLINE_KNOWN.has(t.type)) continue;
    t.type = "text";
    t.nesting = 0;
    t.content = t.content ?? "";
  }
}

function parserFor(schema: Schema, tables: ParseOptions["tables"]): Parser {
  const cache = tables === "tokens" ? tableParserCache : parserCache;
  let parser = cache.get(schema);
  if (!parser) {
    const md = () => (tables === "tokens" ? (tablesMarkdownIt ??= createMarkdownIt({ tables: "tokens" })) : defaultMarkdownIt());
    const builder = new DocBuilder(schema, TOKENS as Record<string, TokenSpec>);
    parser = {
      parse: (text, env, ctx) =>
        builder.build(
          tokenize(md(), text, env, ctx),
          (t) => {
            const children = ctx.children!(t);
            guardInline(children);
            return children;
          },
          ctx.before,
        ),
    };
    cache.set(schema, parser);
  }
  return parser;
}

interface CoreSteps {
  // markdown-it's core rules up to the inline parse, and from it on.
  block: CoreRule[];
  inline: CoreRule[];
}

const coreStepsCache = new WeakMap<MarkdownIt, CoreSteps>();

function coreSteps(md: MarkdownIt): CoreSteps {
  let steps = coreStepsCache.get(md);
  if (!steps) {
    const rules = rulesOf<CoreRule>(md.core.ruler).filter((r) => r.enabled);
    const at = rules.findIndex((r) => r.name === "inline");
    steps = { block: rules.slice(0, at).map((r) => r.fn), inline: rules.slice(at).map((r) => r.fn) };
    coreStepsCache.set(md, steps);
  }
  return steps;
}

// markdown-it parses the inline content of every block before it hands back a token, so
// all of a long note's tokens live at once and each collection carries them along (half
// of opening a 1 MB note went to the collector). Here the blocks are parsed first and a
// block's inline content when it is read, through the same rules, in the same order: its
// tokens are garbage as soon as its nodes exist. An inline token not read yet has no
// children.
function tokenize(md: MarkdownIt, text: string, env: Record<string, unknown>, ctx: ParseContext): Token[] {
  const steps = coreSteps(md);
  const state = new md.core.State(text, md, env);
  for (const rule of steps.block) rule(state);
  const tokens = state.tokens;
  for (const t of tokens) if (t.type === "inline") t.children = null;
  const inline = new md.core.State("", md, env);
  inline.tokens = [];
  ctx.children = (t: Token) => {
    if (t.children === null) {
      t.children = [];
      inline.tokens[0] = t;
      inline.src = t.content;
      for (const rule of steps.inline) rule(inline);
      inlinePass(t.children);
      flattenNestedMarks(t.children);
      markLinksWithin(t.children);
    }
    return t.children;
  };
  return blockPass(tokens, ctx);
}

function toReferenceMap(refs: Record<string, { href: string; title: string }> | undefined): ReferenceMap {
  const map: ReferenceMap = new Map();
  for (const [label, def] of Object.entries(refs ?? {})) map.set(label, { href: def.href, title: def.title || null });
  return map;
}

function toEnvReferences(refs: ReferenceMap | undefined): Record<string, { href: string; title: string }> {
  const out: Record<string, { href: string; title: string }> = {};
  for (const [label, def] of refs ?? []) out[label] = { href: def.href, title: def.title ?? "" };
  return out;
}

export function parseMarkdown(text: string, options: ParseOptions = {}): ParseResult {
  const schema = options.schema ?? markdownSchemaOf();
  const lines = text.split("\n");
  const ctx: ParseContext = { lines, records: [], afterFrontMatter: !!options.afterFrontMatter };
  const env: Record<string, unknown> = { references: toEnvReferences(options.references) };
  let doc = parserFor(schema, options.tables).parse(text, env, ctx);
  if (!doc.childCount || (doc.firstChild?.type.name === "title" && doc.childCount === 1)) {
    doc = schema.topNodeType.createAndFill()!;
  }
  doc = normalizeTables(doc);
  return { doc, records: ctx.records, references: toReferenceMap(env.references as never), lines };
}

export function toLineFeeds(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

export function parseFragment(text: string, schema?: Schema): PMNode {
  return parseMarkdown(toLineFeeds(text), { schema }).doc;
}

// ---------------------------------------------------------------------------
// Table normalisation

function cellIsEmpty(cell: PMNode): boolean {
  return !/\S/.test(cell.textContent) && !hasNonText(cell);
}

function hasNonText(node: PMNode): boolean {
  let found = false;
  node.descendants((n) => {
    if (n.isInline && !n.isText) found = true;
    return !found;
  });
  return found;
}

function boldThroughout(cell: PMNode, schema: Schema): boolean {
  const bold = schema.marks.bold;
  if (!bold) return false;
  const para = cell.firstChild;
  if (!para) return false;
  const items: { node: PMNode; text: string }[] = [];
  para.forEach((n) => items.push({ node: n, text: n.isText ? n.text! : "\uFFFC" }));
  let all = items.map((x) => x.text).join("");
  const lead = all.length - all.trimStart().length;
  const inner = all.trim().length;
  if (!inner) return false;
  let pos = 0;
  for (const it of items) {
    for (let k = 0; k < it.text.length; k++, pos++) {
      if (pos < lead || pos >= lead + inner) continue;
      if (!bold.isInSet(it.node.marks)) return false;
    }
  }
  all = "";
  return true;
}

function stripBold(cell: PMNode, schema: Schema): PMNode {
  const bold = schema.marks.bold!;
  let changed = false;
  const para = cell.firstChild!;
  const children: PMNode[] = [];
  para.forEach((n) => {
    if (bold.isInSet(n.marks)) {
      changed = true;
      children.push(n.mark(bold.removeFromSet(n.marks) as readonly Mark[]));
    } else children.push(n);
  });
  if (!changed) return cell;
  return cell.copy(Fragment.from(para.copy(Fragment.fromArray(children))));
}

function normalizeTable(table: PMNode): PMNode {
  const schema = table.type.schema;
  let headerRow = table.attrs.headerRow !== false;
  let rows: PMNode[] = [];
  table.forEach((r) => rows.push(r));
  if (!rows.length) return table;
  const aligns: (string | null)[] = [];
  rows[0]!.forEach((c) => aligns.push((c.attrs.align as string | null) ?? null));
  let rowsChanged = false;
  if (headerRow && rows.length >= 2) {
    let allEmpty = true;
    rows[0]!.forEach((c) => {
      if (!cellIsEmpty(c)) allEmpty = false;
    });
    if (allEmpty) {
      rows = rows.slice(1);
      headerRow = false;
      rowsChanged = true;
    }
  }
  const body = headerRow ? rows.slice(1) : rows;
  const firstCells = body.map((r) => r.firstChild).filter((c): c is PMNode => !!c && !cellIsEmpty(c));
  const headerCol = firstCells.length > 0 && (table.attrs.headerCol === true || firstCells.every((c) => boldThroughout(c, schema)));
  const newRows = rows.map((row, ri) => {
    const inHeaderRow = headerRow && ri === 0;
    const cells: PMNode[] = [];
    let changed = false;
    row.forEach((cell, _off, ci) => {
      const header = inHeaderRow || (headerCol && ci === 0);
      const type = header ? schema.nodes.tableHeader! : schema.nodes.tableCell!;
      const align = aligns[ci] ?? null;
      let next = cell;
      if (headerCol && ci === 0 && !inHeaderRow) next = stripBold(next, schema);
      if (next.type !== type || next.attrs.align !== align) {
        next = type.create({ ...next.attrs, align }, next.content, next.marks);
      }
      if (next !== cell) changed = true;
      cells.push(next);
    });
    return changed ? row.copy(Fragment.fromArray(cells)) : row;
  });
  const attrsChanged = table.attrs.headerRow !== headerRow || table.attrs.headerCol !== headerCol;
  if (!rowsChanged && !attrsChanged && newRows.every((r, i) => r === rows[i])) return table;
  return table.type.create({ ...table.attrs, headerRow, headerCol }, Fragment.fromArray(newRows), table.marks);
}

export function normalizeTables(node: PMNode): PMNode {
  if (node.type.name === "table") return normalizeTable(node);
  if (node.isTextblock || node.isLeaf) return node;
  // The children are gathered only from the first that changes: most nodes hold no table.
  let children: PMNode[] | null = null;
  for (let i = 0; i < node.childCount; i++) {
    const child = node.child(i);
    const next = normalizeTables(child);
    if (next !== child && !children) {
      children = [];
      for (let k = 0; k < i; k++) children.push(node.child(k));
    }
    children?.push(next);
  }
  return children ? node.copy(Fragment.fromArray(children)) : node;
}

// ---------------------------------------------------------------------------
// References

export function normalizeLabel(label: string): string {
  return defaultMarkdownIt().utils.normalizeReference(label);
}

function refdefSources(doc: PMNode): { pos: number; source: string }[] {
  const out: { pos: number; source: string }[] = [];
  doc.descendants((n, pos) => {
    if (n.type.name === "rawBlock" && n.attrs.kind === "refdef") out.push({ pos, source: n.attrs.source as string });
    return !n.isTextblock;
  });
  return out;
}

export function referencesIn(source: string): ReferenceMap {
  const env: Record<string, unknown> = {};
  defaultMarkdownIt().parse(source, env);
  return toReferenceMap(env.references as never);
}

export function collectReferences(doc: PMNode): ReferenceMap {
  const sources = refdefSources(doc);
  if (!sources.length) return new Map();
  return referencesIn(sources.map((s) => s.source).join("\n\n"));
}

export function definitionInUse(doc: PMNode, pos: number): boolean {
  const defs = refdefSources(doc);
  const mine = defs.find((d) => d.pos === pos);
  if (!mine) return false;
  const labels = [...referencesIn(mine.source).keys()];
  if (!labels.length) return false;
  const others = new Set<string>();
  for (const d of defs) if (d.pos !== pos) for (const l of referencesIn(d.source).keys()) others.add(l);
  const used = new Set<string>();
  doc.descendants((n) => {
    if (n.type.name === "image" && n.attrs.refLabel) used.add(normalizeLabel(n.attrs.refLabel));
    for (const m of n.marks) if (m.type.name === "link" && m.attrs.refLabel) used.add(normalizeLabel(m.attrs.refLabel));
    return true;
  });
  return labels.some((l) => used.has(l) && !others.has(l));
}
