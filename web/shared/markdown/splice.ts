// Typing changes a few characters of one block. Writing that block afresh from the
// document would respell everything else in it that the document does not record
// (escapes, lazy continuation lines, a table's delimiter row, trailing spaces, NUL), so the
// edit is carried into the block's old source instead: the changed run of text is found in
// the old text and replaced there. The result is kept only when it reads back as exactly
// the edited block; otherwise the caller writes the block afresh.
import type { Node as PMNode, Schema } from "@tiptap/pm/model";
import { blockNormalForm } from "./normal-form.ts";
import { parseMarkdown, type ReferenceMap } from "./parse.ts";
import { imageSourceText } from "./schema.ts";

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

const sourceOf = (pieces: string[]) =>
  pieces.map((piece) => (piece === BOUNDARY ? "" : piece.startsWith(ATOM) ? piece.slice(1) : piece)).join("");

// markdown-it reads NUL as U+FFFD; the source still holds the NUL.
const same = (text: string, source: string) => text === source || (text === "\uFFFD" && source === "\u0000");

/** Where the earliest reading of `prefix` as a subsequence of `source` ends, or -1. */
function prefixEnd(source: string, prefix: string): number {
  let at = 0;
  for (const ch of prefix) {
    while (at < source.length && !same(ch, source[at]!)) at += 1;
    if (at >= source.length) return -1;
    at += 1;
  }
  return at;
}

/** Where the latest reading of `suffix` as a subsequence of `source` starts, or -1. */
function suffixStart(source: string, suffix: string): number {
  let at = source.length;
  for (let i = suffix.length - 1; i >= 0; i -= 1) {
    at -= 1;
    while (at >= 0 && !same(suffix[i]!, source[at]!)) at -= 1;
    if (at < 0) return -1;
  }
  return at;
}

/**
 * The old source of a block (`oldSlice`, line endings as written) with the text edit
 * that turned `oldBlock` into `block`, or null when no place in it reads back right.
 */
export function spliceEdit(oldSlice: string, oldBlock: PMNode, block: PMNode, refs: ReferenceMap, schema: Schema): string | null {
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
  // The edit must touch something of its own textblock that stays; in an empty textblock
  // (a new table cell, say) nothing in the old source says where the text belongs.
  const left = before[p - 1];
  const right = before[before.length - s];
  const anchoredLeft = left !== undefined && left !== BOUNDARY;
  const anchoredRight = right !== undefined && right !== BOUNDARY;
  if (!anchoredLeft && !anchoredRight) return null;
  const deleted = deletedPieces.join("");
  const eol = /\r\n/.test(oldSlice) ? "\r\n" : /\r/.test(oldSlice) ? "\r" : "\n";
  const inserted = insertedPieces.join("").replace(/\n/g, eol);
  const lo = prefixEnd(oldSlice, sourceOf(before.slice(0, p)));
  const hi = s === 0 ? oldSlice.length : suffixStart(oldSlice, sourceOf(before.slice(before.length - s)));
  if (lo < 0 || hi < 0 || lo > hi) return null;
  const target = blockNormalForm(block);
  // Places nearest the text the edit touches are tried first.
  const places: number[] = [];
  for (let at = lo; at + deleted.length <= hi; at += 1) places.push(at);
  if (!anchoredLeft) places.reverse();
  let tries = 0;
  for (const at of places) {
    if (deleted && !oldSlice.startsWith(deleted, at)) continue;
    if (++tries > MAX_TRIES) return null;
    const candidate = oldSlice.slice(0, at) + inserted + oldSlice.slice(at + deleted.length);
    // A line ending carried to either end of the block would move the blank lines around it.
    if (/^[\r\n]|[\r\n]$/.test(candidate) && !/^[\r\n]|[\r\n]$/.test(oldSlice)) continue;
    const { doc } = parseMarkdown(candidate.replace(/\r\n?/g, "\n"), { references: refs, schema });
    if (doc.childCount === 1 && blockNormalForm(doc.firstChild!) === target) return candidate;
  }
  return null;
}
