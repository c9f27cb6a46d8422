// Where a folded query occurs in what a note shows: its text, the descriptions
// of its pictures and the source of its raw blocks and raw inline nodes. Matched
// as every other search of the application matches (NFC, then `foldText`), so
// case, full-width forms and composed or decomposed accents do not matter.
import type { Node as PMNode } from "@tiptap/pm/model";
import type Token from "markdown-it/lib/token.mjs";
import { createMarkdownIt } from "../../shared/markdown/markdown-it.ts";
import { foldText } from "../../shared/search/search.ts";

export interface Hit {
  from: number;
  to: number;
  /** A whole node (picture, raw inline node, raw block) rather than a text range. */
  node: boolean;
}

/** The query as every searched string is compared with it. */
export function foldQuery(text: string): string {
  return foldText(text.normalize("NFC"));
}

const COMBINING = /\p{M}/u;

/**
 * Ranges of `query` (folded) in `text`, left to right and without overlap, as
 * code-unit offsets into `text` itself.
 */
export function occurrences(text: string, query: string): [number, number][] {
  const found: [number, number][] = [];
  if (text === "" || query === "") return found;
  if (text.normalize("NFC") === text) {
    // Folding keeps one code unit per code unit, so offsets need no map.
    const folded = foldText(text);
    for (let at = folded.indexOf(query); at >= 0; at = folded.indexOf(query, at + query.length)) {
      found.push([at, at + query.length]);
    }
    return found;
  }
  // Clusters (a code point and its combining marks) are normalised one by one;
  // every unit of the folded text remembers the cluster it came from.
  let folded = "";
  const starts: number[] = [];
  const ends: number[] = [];
  let index = 0;
  while (index < text.length) {
    const start = index;
    index += text.codePointAt(index)! > 0xffff ? 2 : 1;
    while (index < text.length && COMBINING.test(String.fromCodePoint(text.codePointAt(index)!))) {
      index += text.codePointAt(index)! > 0xffff ? 2 : 1;
    }
    const piece = foldText(text.slice(start, index).normalize("NFC"));
    folded += piece;
    for (let unit = 0; unit < piece.length; unit += 1) {
      starts.push(start);
      ends.push(index);
    }
  }
  for (let at = folded.indexOf(query); at >= 0; at = folded.indexOf(query, at + query.length)) {
    found.push([starts[at]!, ends[at + query.length - 1]!]);
  }
  return found;
}

// -- raw tables ----------------------------------------------------------------

const TABLE_CACHE_LIMIT = 200;
const tableCache = new Map<string, string>();
let tableParser: ReturnType<typeof createMarkdownIt> | null = null;

function inlineText(children: readonly Token[]): string {
  let out = "";
  for (const child of children) {
    switch (child.type) {
      case "text":
      case "code_inline":
      case "text_special":
        out += child.content;
        break;
      case "image":
        out += inlineText(child.children ?? []);
        break;
      case "softbreak":
      case "hardbreak":
        out += " ";
        break;
    }
  }
  return out;
}

/** The text a raw table shows: one line per row, its cells separated by tabs. */
export function tableText(source: string): string {
  const cached = tableCache.get(source);
  if (cached !== undefined) return cached;
  tableParser ??= createMarkdownIt({ tables: "tokens" });
  let out = "";
  let cell = 0;
  for (const token of tableParser.parse(source, {})) {
    if (token.type === "tr_open") {
      if (out !== "") out += "\n";
      cell = 0;
    } else if (token.type === "th_open" || token.type === "td_open") {
      if (cell > 0) out += "\t";
      cell += 1;
    } else if (token.type === "inline") {
      out += inlineText(token.children ?? []);
    }
  }
  if (tableCache.size > TABLE_CACHE_LIMIT) tableCache.clear();
  tableCache.set(source, out);
  return out;
}

// -- the document --------------------------------------------------------------

const OBJECT = "\uFFFC";

function atomText(node: PMNode): string | null {
  if (node.type.name === "image") return String(node.attrs.alt ?? "");
  if (node.type.name === "rawInline") return String(node.attrs.source ?? "");
  return null;
}

/** Hits of one textblock relative to its content start; cached per node, which edits never change. */
const blockCache = new WeakMap<PMNode, { query: string; hits: Hit[] }>();

function textblockHits(block: PMNode, query: string): Hit[] {
  const cached = blockCache.get(block);
  if (cached && cached.query === query) return cached.hits;
  let text = "";
  const nodeHits: Hit[] = [];
  block.forEach((child, offset) => {
    if (child.isText) {
      text += child.text;
      return;
    }
    text += child.type.name === "hardBreak" ? "\n" : OBJECT;
    // A position per unit keeps string offsets equal to content offsets.
    if (child.nodeSize > 1) text += OBJECT.repeat(child.nodeSize - 1);
    const searchable = atomText(child);
    if (searchable === null) return;
    for (let k = occurrences(searchable, query).length; k > 0; k -= 1) {
      nodeHits.push({ from: offset, to: offset + child.nodeSize, node: true });
    }
  });
  const hits: Hit[] = occurrences(text, query).map(([from, to]) => ({ from, to, node: false }));
  if (nodeHits.length > 0) {
    hits.push(...nodeHits);
    hits.sort((a, b) => a.from - b.from);
  }
  blockCache.set(block, { query, hits });
  return hits;
}

/** Every occurrence of the folded query, in document order; a node holding k occurrences gives k hits. */
export function findHits(doc: PMNode, query: string, limit = Infinity): Hit[] {
  const hits: Hit[] = [];
  if (query === "") return hits;
  doc.descendants((node, pos) => {
    if (hits.length >= limit) return false;
    if (node.type.name === "rawBlock") {
      const source = String(node.attrs.source ?? "");
      const searchable = node.attrs.kind === "table" ? tableText(source) : source;
      for (let k = occurrences(searchable, query).length; k > 0; k -= 1) {
        hits.push({ from: pos, to: pos + node.nodeSize, node: true });
      }
      return false;
    }
    if (!node.isTextblock) return true;
    const base = pos + 1;
    for (const hit of textblockHits(node, query)) hits.push({ from: base + hit.from, to: base + hit.to, node: hit.node });
    return false;
  });
  return hits.length > limit ? hits.slice(0, limit) : hits;
}

export function findFirst(doc: PMNode, term: string): Hit | null {
  return findHits(doc, term, 1)[0] ?? null;
}

/** The first hit starting at or after `pos`; the first hit when none does; -1 without hits. */
export function chooseCurrent(hits: readonly Hit[], pos: number): number {
  if (hits.length === 0) return -1;
  const index = hits.findIndex((hit) => hit.from >= pos);
  return index >= 0 ? index : 0;
}
