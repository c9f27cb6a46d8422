// Typing changes a few characters of one block. Writing that block afresh from the
// document would respell everything else in it that the document does not record
// (escapes, lazy continuation lines, a table's delimiter row, trailing spaces, NUL), so the
// edit is carried into the block's old source instead: the changed run of text is found in
// the old text and replaced there. The result is kept only when it reads back as exactly
// the edited block; otherwise the caller writes the block afresh.
import type { Node as PMNode, Schema } from "@tiptap/pm/model";
import { matchKeys } from "./match-keys.ts";
import { blockNormalForm } from "./normal-form.ts";
import { parseMarkdown, type ReferenceMap } from "./parse.ts";
import { imageSourceText } from "./schema.ts";
import { defaultMarkdownIt } from "./markdown-it.ts";
import { toLf } from "./session/line-endings.ts";

// Reading back costs one parse of the block; a few places are tried at most.
const MAX_TRIES = 12;
const MAX_SOURCE = 256 * 1024;

function leafText(leaf: PMNode): string {
  if (leaf.type.name === "hardBreak") return "\n";
  if (leaf.type.name === "image") return imageSourceText(leaf.attrs);
  return typeof leaf.attrs.source === "string" ? leaf.attrs.source : "";
}

// A block as pieces in source order: one per character of text, one per inline atom
// (marked, so that an atom never equals a character) and one where each textblock
// begins (so that splitting, joining or adding textblocks is never taken for typing).
const ATOM = "\uFFFC";
const BOUNDARY = "\uFFFE";

export function splicePieces(block: PMNode): string[] {
  const pieces: string[] = block.isTextblock ? [BOUNDARY] : [];
  block.descendants((node) => {
    if (node.isTextblock) pieces.push(BOUNDARY);
    else if (node.isText) for (const ch of node.text!) pieces.push(ch);
    else if (node.isLeaf) pieces.push(ATOM + leafText(node));
    return true;
  });
  return pieces;
}

// A candidate source read back, its line endings as the reader takes them.
const readBack = (source: string, refs: ReferenceMap, schema: Schema) => parseMarkdown(toLf(source), { references: refs, schema }).doc;

const sourceOf = (pieces: string[]) =>
  pieces.map((piece) => (piece === BOUNDARY ? "" : piece.startsWith(ATOM) ? piece.slice(1) : piece)).join("");

// markdown-it reads NUL as U+FFFD; the source still holds the NUL. A code span reads a
// line ending as a space.
const same = (text: string, source: string) =>
  text === source || (text === "\uFFFD" && source === "\u0000") || (text === " " && (source === "\n" || source === "\r"));

// A character of the text may be spelled in the source as an entity (`&#9;` for a tab at a
// line's start, `&amp;`): the reading takes the whole entity for it.
const ENTITY = /&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});/y;
const LONGEST_ENTITY = 34;

/** How long the source's spelling of `ch` starting at `at` is, or 0 where it does not spell it. */
function spellingFrom(source: string, at: number, ch: string): number {
  if (same(ch, source[at]!)) return 1;
  if (source[at] !== "&") return 0;
  ENTITY.lastIndex = at;
  const m = ENTITY.exec(source);
  return m && defaultMarkdownIt().utils.unescapeAll(m[0]) === ch ? m[0].length : 0;
}

/** Where the source's spelling of `ch` ending at `end` (exclusive) starts, or -1 where it does not spell it. */
function spellingTo(source: string, end: number, ch: string): number {
  if (same(ch, source[end - 1]!)) return end - 1;
  if (source[end - 1] !== ";") return -1;
  const amp = source.lastIndexOf("&", end - 1);
  if (amp < 0 || end - amp > LONGEST_ENTITY) return -1;
  return spellingFrom(source, amp, ch) === end - amp ? amp : -1;
}

/** Where the earliest reading of `prefix` as a subsequence of `source` ends, or -1. */
function prefixEnd(source: string, prefix: string): number {
  let at = 0;
  for (const ch of prefix) {
    let length = 0;
    while (at < source.length && !(length = spellingFrom(source, at, ch))) at += 1;
    if (at >= source.length) return -1;
    at += length;
  }
  return at;
}

/** Where the latest reading of `prefix` as a subsequence of `source` that ends by `limit` ends, or -1. */
function prefixEndBefore(source: string, prefix: string, limit: number): number {
  let at = limit;
  let end = -1;
  for (let i = prefix.length - 1; i >= 0; i -= 1) {
    let start = -1;
    while (at > 0 && (start = spellingTo(source, at, prefix[i]!)) < 0) at -= 1;
    if (start < 0) return -1;
    if (end < 0) end = at;
    at = start;
  }
  return end < 0 ? 0 : end;
}

/** Where the earliest reading of `suffix` as a subsequence of `source` from `from` on starts, or -1. */
function suffixStartFrom(source: string, suffix: string, from: number): number {
  let at = from;
  let start = -1;
  for (const ch of suffix) {
    let length = 0;
    while (at < source.length && !(length = spellingFrom(source, at, ch))) at += 1;
    if (at >= source.length) return -1;
    if (start < 0) start = at;
    at += length;
  }
  return start < 0 ? source.length : start;
}

/** Where the latest reading of `suffix` as a subsequence of `source` starts, or -1. */
function suffixStart(source: string, suffix: string): number {
  let at = source.length;
  for (let i = suffix.length - 1; i >= 0; i -= 1) {
    let start = -1;
    while (at > 0 && (start = spellingTo(source, at, suffix[i]!)) < 0) at -= 1;
    if (start < 0) return -1;
    at = start;
  }
  return at;
}

/**
 * How text filling an empty textblock may be written at `at`: as it is; where `at` ends a
 * line after a marker that stands alone on it (`-`, `>`), after the space the marker needs
 * before text (after a list marker, up to four: the item's content then starts further in,
 * past a paragraph after it that is indented but stands outside the list); where it ends a
 * line, on a line of its own with the line's quote markers and indentation (an empty code
 * block's fence, `> ```` inside a quote); and where only markers stand before it on its
 * line, with what follows moved to a line of its own (an item's empty paragraph before the
 * quote it opens with, `1. > quote`).
 */
function fillings(source: string, at: number, text: string, eol: string): string[] {
  const out = [text];
  const lineStart = Math.max(source.lastIndexOf("\n", at - 1), source.lastIndexOf("\r", at - 1)) + 1;
  const line = source.slice(lineStart, at);
  const lead = /^[ \t>]*(?:(?:[-+*]|\d{1,9}[.)])(?:[ \t]+|$))?/.exec(line)![0];
  const indent = lead.replace(/[-+*]|\d{1,9}[.)]/, (marker) => " ".repeat(marker.length));
  if (/^(?:[\r\n]|$)/.test(source.slice(at))) {
    if (/[^ \t]$/.test(line)) out.push(` ${text}`);
    if (lead === line && /(?:[-+*]|\d[.)])$/.test(line)) out.push(`  ${text}`, `   ${text}`, `    ${text}`);
    out.push(eol + indent + text);
  } else if (lead === line && /[ \t]$/.test(line)) {
    out.push(text + eol + indent);
  } else if (/^[ \t]{0,3}#{1,6}[ \t]+$/.test(line) && /^#+[ \t]*(?:[\r\n]|$)/.test(source.slice(at))) {
    // An empty heading with a closing sequence (`### ###`): the text needs a space before it.
    out.push(`${text} `);
  }
  return out;
}

/**
 * The old source of a block (`oldSlice`, line endings as written) with the text edit
 * that turned `oldBlock` into `block`, or null when no place in it reads back right.
 * `follow` is the old source after the block (the gap and the next block) where that block
 * stays next: text filling an empty textblock is not written where it would take it in.
 */
export function spliceEdit(oldSlice: string, oldBlock: PMNode, block: PMNode, refs: ReferenceMap, schema: Schema, follow = ""): string | null {
  // By name: the live editor builds its own schema, the session keeps the shared one.
  if (oldBlock.type.name !== block.type.name || block.isAtom) return null;
  if (oldSlice.length > MAX_SOURCE || block.content.size > MAX_SOURCE) return null;
  const before = splicePieces(oldBlock);
  const after = splicePieces(block);
  let p = 0;
  const limit = Math.min(before.length, after.length);
  while (p < limit && before[p] === after[p]) p += 1;
  let s = 0;
  while (s < limit - p && before[before.length - 1 - s] === after[after.length - 1 - s]) s += 1;
  if (p === before.length && p === after.length) return null;
  const deletedPieces = before.slice(p, before.length - s);
  const insertedPieces = after.slice(p, after.length - s);
  // Only characters are carried over: an atom or a textblock added or removed is written afresh.
  if ([...deletedPieces, ...insertedPieces].some((piece) => piece.startsWith(ATOM) || piece === BOUNDARY)) return null;
  // The edit touches something of its own textblock that stays, or fills or empties a
  // textblock (an empty list item, a quote with nothing in it): then nothing in the old
  // source says where the text belongs, and every place between its neighbours' text is
  // tried, the reading back choosing. A table's cells have their own padding to keep, cell
  // by cell (below).
  const left = before[p - 1];
  const right = before[before.length - s];
  const anchoredLeft = left !== undefined && left !== BOUNDARY;
  const anchoredRight = right !== undefined && right !== BOUNDARY;
  const unanchored = !anchoredLeft && !anchoredRight;
  if (unanchored && (left !== BOUNDARY || block.type.name === "table")) return null;
  const deleted = deletedPieces.join("");
  const eol = /\r\n/.test(oldSlice) ? "\r\n" : /\r/.test(oldSlice) ? "\r" : "\n";
  const inserted = insertedPieces.join("").replace(/\n/g, eol);
  // The text before the edit read as early as it goes and the text after it as late, then
  // each drawn in toward the other: text the edit touches is often spelled again in the
  // markup around it (a link's address, a fence's info string), and the edit stands between
  // the two readings.
  const prefix = sourceOf(before.slice(0, p));
  const suffix = sourceOf(before.slice(before.length - s));
  const earliest = prefixEnd(oldSlice, prefix);
  const latest = s === 0 ? oldSlice.length : suffixStart(oldSlice, suffix);
  if (earliest < 0 || latest < 0 || earliest > latest) return null;
  const lo = prefixEndBefore(oldSlice, prefix, latest - deleted.length);
  const hi = lo < 0 ? -1 : s === 0 ? oldSlice.length : suffixStartFrom(oldSlice, suffix, lo + deleted.length);
  const target = blockNormalForm(block);
  // Places nearest the text the edit touches are tried first, from both sides in turn: a
  // key typed after a link's text goes after its destination, not inside it. A textblock
  // ends on the line where its last text stands (a table's cells aside, which share one
  // line), so a key typed at its end, with another textblock after it, goes before that
  // line's ending, not among the markers of the block after it; likewise one typed at its
  // start, after the last line ending before its first text.
  const placesIn = (lo: number, hi: number): number[] => {
    let from = lo;
    let to = hi;
    if (right === BOUNDARY && !unanchored) {
      const lineEnd = oldSlice.slice(lo, hi).search(/[\r\n]/);
      if (lineEnd >= 0) to = lo + lineEnd;
    }
    if (left === BOUNDARY && !unanchored) {
      const between = oldSlice.slice(lo, hi);
      const lineStart = Math.max(between.lastIndexOf("\n"), between.lastIndexOf("\r"));
      if (lineStart >= 0) from = lo + lineStart + 1;
    }
    const places: number[] = [];
    for (let near = from, far = to - deleted.length; near <= far; near += 1, far -= 1) {
      if (anchoredLeft || !anchoredRight) places.push(near);
      if (far !== near) places.push(far);
      if (!anchoredLeft && anchoredRight) places.push(near);
    }
    return places;
  };
  const filling = unanchored && inserted !== "";
  // What the blocks after this one read as, read after its old source: an empty textblock's
  // filling is checked with them, since only there can it take them in (`- x` before an
  // indented paragraph).
  let following: string[] | null = null;
  if (filling && follow && follow.length <= MAX_SOURCE) {
    const doc = readBack(oldSlice + follow, refs, schema);
    if (doc.childCount > 1 && blockNormalForm(doc.firstChild!) === blockNormalForm(oldBlock)) {
      following = [];
      for (let k = 1; k < doc.childCount; k += 1) following.push(blockNormalForm(doc.child(k)));
    }
  }
  const readsBack = (candidate: string): boolean => {
    const doc = readBack(following ? candidate + follow : candidate, refs, schema);
    if (doc.childCount !== 1 + (following?.length ?? 0) || blockNormalForm(doc.firstChild!) !== target) return false;
    return !following || following.every((form, k) => blockNormalForm(doc.child(k + 1)) === form);
  };
  const tried = new Set<number>();
  // The window between the two readings drawn in first; then the wider one, where the text
  // the edit touches is also spelled by markup (a code span's padding space).
  const windows: [number, number][] = lo >= 0 && hi >= 0 && lo <= hi ? [[lo, hi], [earliest, latest]] : [[earliest, latest]];
  for (const [from, to] of windows) {
    let tries = 0;
    for (const at of placesIn(from, to)) {
      if (tried.has(at) || (deleted && !oldSlice.startsWith(deleted, at))) continue;
      tried.add(at);
      if (++tries > MAX_TRIES) break;
      for (const text of filling ? fillings(oldSlice, at, inserted, eol) : [inserted]) {
        const candidate = oldSlice.slice(0, at) + text + oldSlice.slice(at + deleted.length);
        // A line ending carried to either end of the block would move the blank lines around it.
        if (/^[\r\n]|[\r\n]$/.test(candidate) && !/^[\r\n]|[\r\n]$/.test(oldSlice)) continue;
        if (readsBack(candidate)) return candidate;
      }
    }
  }
  return null;
}

// ---------------------------------------------------------------------------
// Tables: row by row, cell by cell
//
// A table's rows are one line each, padded by hand as often as not. An edit the text
// splice cannot place (text typed into an empty cell, a row added or removed, several
// cells at once) still changes only some rows and cells: those are taken from the table
// written afresh, every other row, the delimiter row and each untouched cell's padding
// from the old source.

interface CellSpan {
  from: number;
  to: number;
}

/** The cells of one table line: the spans between unescaped pipes, outer pipes optional. */
function tableCells(line: string): CellSpan[] {
  const pipes: number[] = [];
  for (let at = 0; at < line.length; at += 1) {
    if (line[at] === "\\") at += 1;
    else if (line[at] === "|") pipes.push(at);
  }
  const text = /\S/;
  const leading = pipes.length > 0 && !text.test(line.slice(0, pipes[0]));
  const last = pipes[pipes.length - 1];
  const trailing = last !== undefined && !text.test(line.slice(last + 1));
  const bounds = [leading ? pipes[0]! + 1 : 0];
  const inner = pipes.slice(leading ? 1 : 0, trailing ? -1 : undefined);
  for (const pipe of inner) bounds.push(pipe, pipe + 1);
  bounds.push(trailing ? last! : line.length);
  const cells: CellSpan[] = [];
  for (let i = 0; i < bounds.length; i += 2) cells.push({ from: bounds[i]!, to: bounds[i + 1]! });
  return cells;
}

/** `line` with cell `index` holding `content`, its padding kept; null when it has no such cell. */
function withCell(line: string, index: number, content: string): string | null {
  const cell = tableCells(line)[index];
  if (!cell) return null;
  const raw = line.slice(cell.from, cell.to);
  const lead = /^[ \t]*/.exec(raw)![0];
  const trail = raw.length > lead.length ? /[ \t]*$/.exec(raw)![0] : "";
  // An empty cell is all padding: the text goes one space in, the rest of it after.
  const before = raw.length > lead.length ? lead : lead.slice(0, 1);
  const after = raw.length > lead.length ? trail : lead.slice(1);
  return line.slice(0, cell.from) + before + content + after + line.slice(cell.to);
}

const rowKey = (row: PMNode) => JSON.stringify(row.toJSON());
const alignsOf = (table: PMNode) => (table.firstChild ? table.firstChild.content.content.map((cell) => String(cell.attrs.align)) : []);

/** Which line of a table's source holds row `index` (a table without a header row is written with an empty one). */
const lineOfRow = (table: PMNode, index: number) => (table.attrs.headerRow === false ? index + 2 : index === 0 ? 0 : index + 1);

/**
 * The old source of a table with the rows and cells that changed taken from `written`
 * (the edited table written afresh), or null when the result does not read back as `block`.
 */
export function spliceTableRows(oldSlice: string, oldBlock: PMNode, block: PMNode, written: string, refs: ReferenceMap, schema: Schema): string | null {
  if (oldBlock.type.name !== "table" || block.type.name !== "table") return null;
  if (oldBlock.attrs.headerRow !== block.attrs.headerRow || oldBlock.attrs.headerCol !== block.attrs.headerCol) return null;
  if (alignsOf(oldBlock).join() !== alignsOf(block).join()) return null;
  if (oldSlice.length > MAX_SOURCE) return null;
  const eol = /\r\n/.test(oldSlice) ? "\r\n" : /\r/.test(oldSlice) ? "\r" : "\n";
  const oldLines = oldSlice.split(/\r\n|\r|\n/);
  const newLines = written.split("\n");
  const extra = block.attrs.headerRow === false ? 2 : 1;
  if (oldLines.length !== oldBlock.childCount + extra || newLines.length !== block.childCount + extra) return null;
  const oldRows = oldBlock.content.content;
  const newRows = block.content.content;
  // A row edited in place keeps its line with only the changed cells written afresh.
  const edited = (o: number, n: number): string => {
    const fresh = newLines[lineOfRow(block, n)]!;
    const freshCells = tableCells(fresh);
    let line: string | null = oldLines[lineOfRow(oldBlock, o)]!;
    newRows[n]!.forEach((cell, _offset, index) => {
      if (line === null || rowKey(cell) === rowKey(oldRows[o]!.child(index))) return;
      const span = freshCells[index];
      line = span ? withCell(line, index, fresh.slice(span.from, span.to).trim()) : null;
    });
    return line ?? fresh;
  };
  const lines: string[] = extra === 2 ? oldLines.slice(0, 2) : [];
  const push = (n: number, text: string) => {
    lines.push(text);
    if (n === 0 && extra === 1) lines.push(oldLines[1]!);
  };
  // Between two rows kept as they were, the old rows left are edited one for one into the
  // new rows there; new rows beyond those are written afresh, old ones beyond them dropped.
  let o = 0;
  let n = 0;
  for (const [keptOld, keptNew] of [...matchKeys(oldRows.map(rowKey), newRows.map(rowKey)), [oldRows.length, newRows.length]] as const) {
    for (; n < keptNew; n += 1, o += 1) push(n, o < keptOld ? edited(o, n) : newLines[lineOfRow(block, n)]!);
    if (keptNew < newRows.length) push(keptNew, oldLines[lineOfRow(oldBlock, keptOld)]!);
    o = keptOld + 1;
    n = keptNew + 1;
  }
  const candidate = lines.join(eol);
  const doc = readBack(candidate, refs, schema);
  return doc.childCount === 1 && blockNormalForm(doc.firstChild!) === blockNormalForm(block) ? candidate : null;
}
