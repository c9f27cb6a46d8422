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

/** A string made ready for searching: folded, with a map back to the original when normalising moved units. */
export interface Searchable {
  folded: string;
  /** Per folded unit, where its cluster starts and ends in the original; null when the offsets are the same. */
  starts: number[] | null;
  ends: number[] | null;
}

export function searchable(text: string): Searchable {
  if (text.normalize("NFC") === text) {
    // Folding keeps one code unit per code unit, so offsets need no map.
    return { folded: foldText(text), starts: null, ends: null };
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
  return { folded, starts, ends };
}

/** Ranges of the folded query in a prepared string, left to right and without overlap, as offsets into the original. */
export function occurrencesIn(text: Searchable, query: string): [number, number][] {
  const found: [number, number][] = [];
  if (query === "") return found;
  const { folded, starts, ends } = text;
  for (let at = folded.indexOf(query); at >= 0; at = folded.indexOf(query, at + query.length)) {
    found.push(starts && ends ? [starts[at]!, ends[at + query.length - 1]!] : [at, at + query.length]);
  }
  return found;
}

/** Ranges of `query` (folded) in `text`, as code-unit offsets into `text` itself. */
export function occurrences(text: string, query: string): [number, number][] {
  if (text === "" || query === "") return [];
  return occurrencesIn(searchable(text), query);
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

interface PreparedBlock {
  text: Searchable;
  /** Inline atoms with searchable text: their offset in the block, size and text. */
  atoms: { offset: number; size: number; text: Searchable }[];
}

/** Blocks and raw nodes made ready once; edits replace nodes, never change them. */
const preparedBlocks = new WeakMap<PMNode, PreparedBlock>();
const preparedRaw = new WeakMap<PMNode, Searchable>();

function prepareBlock(block: PMNode): PreparedBlock {
  const cached = preparedBlocks.get(block);
  if (cached) return cached;
  let text = "";
  const atoms: PreparedBlock["atoms"] = [];
  block.forEach((child, offset) => {
    if (child.isText) {
      text += child.text;
      return;
    }
    text += child.type.name === "hardBreak" ? "\n" : OBJECT;
    // A position per unit keeps string offsets equal to content offsets.
    if (child.nodeSize > 1) text += OBJECT.repeat(child.nodeSize - 1);
    const atom = atomText(child);
    if (atom !== null && atom !== "") atoms.push({ offset, size: child.nodeSize, text: searchable(atom) });
  });
  const prepared = { text: searchable(text), atoms };
  preparedBlocks.set(block, prepared);
  return prepared;
}

function prepareRaw(node: PMNode): Searchable {
  let cached = preparedRaw.get(node);
  if (!cached) {
    const source = String(node.attrs.source ?? "");
    cached = searchable(node.attrs.kind === "table" ? tableText(source) : source);
    preparedRaw.set(node, cached);
  }
  return cached;
}

/** Hits of one textblock relative to its content start; kept per node for the last query. */
const blockHits = new WeakMap<PMNode, { query: string; hits: Hit[] }>();

function textblockHits(block: PMNode, query: string): Hit[] {
  const cached = blockHits.get(block);
  if (cached && cached.query === query) return cached.hits;
  const prepared = prepareBlock(block);
  const hits: Hit[] = occurrencesIn(prepared.text, query).map(([from, to]) => ({ from, to, node: false }));
  let nodeHits = false;
  for (const atom of prepared.atoms) {
    for (let k = occurrencesIn(atom.text, query).length; k > 0; k -= 1) {
      hits.push({ from: atom.offset, to: atom.offset + atom.size, node: true });
      nodeHits = true;
    }
  }
  // Stable: a text hit and a node hit never start at one offset, and repeated node hits stay together.
  if (nodeHits) hits.sort((a, b) => a.from - b.from);
  blockHits.set(block, { query, hits });
  return hits;
}

/** Every occurrence of the folded query, in document order; a node holding k occurrences gives k hits. */
export function findHits(doc: PMNode, query: string, limit = Infinity): Hit[] {
  const hits: Hit[] = [];
  if (query === "") return hits;
  doc.descendants((node, pos) => {
    if (hits.length >= limit) return false;
    if (node.type.name === "rawBlock") {
      for (let k = occurrencesIn(prepareRaw(node), query).length; k > 0; k -= 1) {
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
