// Text matching for the palette and the sidebar filter, and the full-text search
// that the simulated workspace answers with. The native library ranks and cuts
// snippets by the same rules; tests/cases/search.json holds both sides to it.
import type { SearchHit, SearchResult } from "../backend/records.ts";
import { frontMatterLength } from "../markdown/front-matter.ts";
import { isTextSpace } from "../notes/note-text.ts";

export type Range = [number, number];

// Text the engine's own lower-casing folds as a whole: below U+0500 only U+0130 lower-cases
// to more than one code point and only U+03A3 by its context; CJK, Hangul and punctuation
// have no case.
const CASED_AS_A_WHOLE = /^[\0-\u012f\u0131-\u03a2\u03a4-\u04ff\u2000-\u206f\u3000-\u9fff\uac00-\ud7a3]*$/;
const COMBINING_MARK = /^\p{M}$/u;

// What a code unit folds to, for the two blocks folded by full lower-casing: Latin
// letters from U+00C0 and Greek and Cyrillic. A lower-casing kept only when it stays
// one code point: U+0130 would grow into two and shift every later match position.
const LOWER_FROM = 0xc0;
const LOWER_TO = 0x4ff;
const LOWER = new Uint16Array(LOWER_TO + 1 - LOWER_FROM);
for (let code = LOWER_FROM; code <= LOWER_TO; code += 1) {
  const lower = code <= 0x24f || code >= 0x370 ? String.fromCharCode(code).toLowerCase() : "";
  LOWER[code - LOWER_FROM] = lower.length === 1 ? lower.charCodeAt(0) : code;
}

function foldUnit(code: number): number {
  if (code >= 0x41 && code <= 0x5a) return code + 32;
  if (code < LOWER_FROM) return code;
  if (code <= LOWER_TO) return LOWER[code - LOWER_FROM]!;
  if (code >= 0xff21 && code <= 0xff3a) return code - 0xff21 + 0x61;
  if (code >= 0xff41 && code <= 0xff5a) return code - 0xff41 + 0x61;
  if (code >= 0xff10 && code <= 0xff19) return code - 0xff10 + 0x30;
  return code;
}

/**
 * Folds case code point by code point; the number of code points never changes. Every
 * folded code point is outside the surrogates, so code units can be folded one by one,
 * and a library's titles are folded without building a string per character.
 */
export function foldText(text: string): string {
  if (CASED_AS_A_WHOLE.test(text)) return text.toLowerCase();
  let out = "";
  let kept = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    const folded = foldUnit(code);
    if (folded === code) continue;
    out += text.slice(kept, i) + String.fromCharCode(folded);
    kept = i + 1;
  }
  return kept === 0 ? text : out + text.slice(kept);
}

export function searchTerms(query: string): string[] {
  const terms: string[] = [];
  let current = "";
  for (const char of foldText(query.normalize("NFC"))) {
    if (isTextSpace(char)) {
      if (current !== "") terms.push(current);
      current = "";
    } else {
      current += char;
    }
  }
  if (current !== "") terms.push(current);
  return terms;
}

/** Text as terms are matched against it: composed, then folded. */
export function foldForMatch(text: string): string {
  return foldText(text.normalize("NFC"));
}

export function matchesAllTerms(text: string, terms: readonly string[]): boolean {
  if (terms.length === 0) return false;
  const folded = foldForMatch(text);
  return terms.every((term) => folded.includes(term));
}

/** Spans of every term in code points, each term scanned on its own, sorted by start then end. */
function findTermRanges(chars: readonly string[], terms: readonly string[]): Range[] {
  const spans: Range[] = [];
  for (const term of terms) {
    const termChars = Array.from(term);
    const length = termChars.length;
    if (length === 0) continue;
    let n = 0;
    while (n + length <= chars.length) {
      let hit = true;
      for (let k = 0; k < length; k += 1) {
        if (chars[n + k] !== termChars[k]) { hit = false; break; }
      }
      if (hit) {
        spans.push([n, n + length]);
        n += length;
      } else {
        n += 1;
      }
    }
  }
  return spans.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
}

/** Code-point spans to merged UTF-16 spans, counted from `windowStart` and shifted by `prefix`. */
function toUtf16Ranges(chars: readonly string[], spans: readonly Range[], windowStart: number, prefix: number): Range[] {
  if (spans.length === 0) return [];
  const limit = Math.max(...spans.map(([, to]) => to));
  // offsets[k]: UTF-16 length of the code points from the window start up to windowStart + k.
  const offsets = [0];
  for (let i = windowStart; i < limit; i += 1) offsets.push((offsets[offsets.length - 1] as number) + (chars[i] as string).length);
  const out: Range[] = [];
  for (const [start, end] of spans) {
    const from = prefix + (offsets[start - windowStart] as number);
    const to = prefix + (offsets[end - windowStart] as number);
    const last = out[out.length - 1];
    // Touching spans merge too, so a highlight never splits one word in two.
    if (last !== undefined && last[1] >= from) last[1] = Math.max(last[1], to);
    else out.push([from, to]);
  }
  return out;
}

export function termRanges(text: string, terms: readonly string[]): Range[] {
  const normal = text.normalize("NFC");
  const chars = Array.from(normal);
  return toUtf16Ranges(chars, findTermRanges(Array.from(foldText(normal)), terms), 0, 0);
}

const isRegionalIndicator = (char: string | undefined) => {
  const code = char?.codePointAt(0);
  return code !== undefined && code >= 0x1f1e6 && code <= 0x1f1ff;
};

/** True when the code point at `i` belongs to the same visible character as the one before it. */
export function continuesCluster(chars: readonly string[], i: number): boolean {
  const char = chars[i];
  if (char === undefined) return false;
  const code = char.codePointAt(0)!;
  if (COMBINING_MARK.test(char) || code === 0x200d || chars[i - 1] === "\u200d") return true;
  if (code >= 0x1f3fb && code <= 0x1f3ff) return true;
  if (code >= 0xe0020 && code <= 0xe007f) return true;
  if (isRegionalIndicator(char)) {
    let before = 0;
    for (let k = i - 1; k >= 0 && isRegionalIndicator(chars[k]); k -= 1) before += 1;
    return before % 2 === 1;
  }
  return false;
}

interface Line { text: string; start: number }

function splitLines(text: string): Line[] {
  const lines: Line[] = [];
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    const char = text[i];
    if (char === "\n" || char === "\r") {
      lines.push({ text: text.slice(start, i), start });
      if (char === "\r" && text[i + 1] === "\n") i += 1;
      start = i + 1;
    }
  }
  lines.push({ text: text.slice(start), start });
  return lines;
}

export interface SearchNote {
  path: string;
  title: string;
  content: string;
  mtime: number;
}

interface RankedHit extends SearchHit {
  inTitle: boolean;
  mtime: number;
}

const SNIPPET_LEAD = 20;
const SNIPPET_WIDTH = 120;
export const SEARCH_LIMIT = 50;
export const SEARCH_LIMIT_MAX = 500;

function snippetOf(line: string, terms: readonly string[]): Pick<SearchHit, "snippet" | "ranges"> {
  const chars = Array.from(line);
  const spans = findTermRanges(Array.from(foldText(line)), terms);
  const first = Math.min(...spans.map(([start]) => start));
  let start = first <= SNIPPET_LEAD ? 0 : first - SNIPPET_LEAD;
  while (start > 0 && continuesCluster(chars, start)) start -= 1;
  let end = Math.min(start + SNIPPET_WIDTH, chars.length);
  if (end < chars.length) {
    while (end > start && continuesCluster(chars, end)) end -= 1;
  }
  const lead = start > 0 ? "…" : "";
  const snippet = lead + chars.slice(start, end).join("") + (end < chars.length ? "…" : "");
  const inside = spans
    .filter(([from, to]) => from < end && to > start)
    .map(([from, to]): Range => [Math.max(from, start), Math.min(to, end)]);
  return { snippet, ranges: toUtf16Ranges(chars, inside, start, lead.length) };
}

function matchNote(note: SearchNote, terms: readonly string[]): RankedHit | null {
  const body = (note.content.startsWith("\uFEFF") ? note.content.slice(1) : note.content).normalize("NFC");
  const foldedBody = foldText(body);
  const foldedTitle = foldText(note.title);
  if (!terms.every((term) => foldedTitle.includes(term) || foldedBody.includes(term))) return null;
  const inTitle = terms.every((term) => foldedTitle.includes(term));
  const titleRanges = toUtf16Ranges(Array.from(note.title), findTermRanges(Array.from(foldedTitle), terms), 0, 0);

  const bodyStart = frontMatterLength(body);
  const lines = splitLines(body);
  const foldedLines = splitLines(foldedBody);
  let best = -1;
  let bestKey: [number, number] = [0, 0];
  lines.forEach((line, index) => {
    const folded = (foldedLines[index] as Line).text;
    // Repeated terms count on their own, as in the native ranking.
    const count = terms.reduce((sum, term) => sum + (folded.includes(term) ? 1 : 0), 0);
    if (count === 0) return;
    const key: [number, number] = [line.start < bodyStart ? 1 : 0, -count];
    if (best < 0 || key[0] < bestKey[0] || (key[0] === bestKey[0] && key[1] < bestKey[1])) {
      best = index;
      bestKey = key;
    }
  });
  const hit = best < 0
    ? { line: null, snippet: "", ranges: [] }
    : { line: best + 1, ...snippetOf((lines[best] as Line).text, terms) };
  return { path: note.path, title: note.title, titleRanges, ...hit, inTitle, mtime: note.mtime };
}

function comparePaths(a: string, b: string): number {
  if (a === b) return 0;
  // Code-point order, which is the byte order of UTF-8.
  const left = Array.from(a);
  const right = Array.from(b);
  for (let i = 0; i < Math.min(left.length, right.length); i += 1) {
    const x = (left[i] as string).codePointAt(0)!;
    const y = (right[i] as string).codePointAt(0)!;
    if (x !== y) return x - y;
  }
  return left.length - right.length;
}

export function searchNotes(notes: readonly SearchNote[], query: string, limit?: number | null): SearchResult {
  const terms = searchTerms(query);
  if (terms.length === 0) return { hits: [], truncated: false };
  const cap = Math.min(limit ?? SEARCH_LIMIT, SEARCH_LIMIT_MAX);
  const hits: RankedHit[] = [];
  for (const note of notes) {
    const hit = matchNote(note, terms);
    if (hit !== null) hits.push(hit);
  }
  hits.sort((a, b) => Number(b.inTitle) - Number(a.inTitle) || b.mtime - a.mtime || comparePaths(a.path, b.path));
  return {
    hits: hits.slice(0, cap).map(({ path, title, titleRanges, line, snippet, ranges }) =>
      ({ path, title, titleRanges, line, snippet, ranges })),
    truncated: hits.length > cap,
  };
}

/**
 * The first place where `term` (a folded search term) occurs in `text`, as UTF-16
 * offsets of the NFC form of `text`; null when it does not occur. The note page
 * puts the caret there when it opens a note from a full-text hit.
 */
export function findFirstTerm(text: string, term: string): Range | null {
  if (term === "") return null;
  const normal = text.normalize("NFC");
  const chars = Array.from(normal);
  const spans = findTermRanges(Array.from(foldText(normal)), [term]);
  const first = spans[0];
  if (first === undefined) return null;
  return [utf16Length(chars, 0, first[0]), utf16Length(chars, 0, first[1])];
}

function utf16Length(chars: readonly string[], from: number, to: number): number {
  let length = 0;
  for (let i = from; i < to; i += 1) length += (chars[i] as string).length;
  return length;
}
