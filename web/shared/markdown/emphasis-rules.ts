// Emphasis input and paste rules with CommonMark's flanking rules, so that typing or
// pasting "a*b*" behaves the way the same text would read back from the file.

export interface DelimiterMatch {
  index: number;
  text: string;
  inner: string;
}

const PUNCT = /[\p{P}\p{S}]/u;

function isWhitespace(ch: string | undefined): boolean {
  return ch === undefined || /^[\p{Zs}\t\n\f\r]$/u.test(ch);
}

function isPunct(ch: string | undefined): boolean {
  return ch !== undefined && PUNCT.test(ch);
}

function charBefore(text: string, index: number): string | undefined {
  if (index <= 0) return undefined;
  const code = text.charCodeAt(index - 1);
  if (code >= 0xdc00 && code <= 0xdfff && index >= 2) return text.slice(index - 2, index);
  return text[index - 1];
}

function charAt(text: string, index: number): string | undefined {
  if (index >= text.length) return undefined;
  const cp = text.codePointAt(index);
  return cp === undefined ? undefined : String.fromCodePoint(cp);
}

function flanking(before: string | undefined, after: string | undefined) {
  const left = !isWhitespace(after) && (!isPunct(after) || isWhitespace(before) || isPunct(before));
  const right = !isWhitespace(before) && (!isPunct(before) || isWhitespace(after) || isPunct(after));
  return { left, right };
}

export function canOpen(ch: string, before: string | undefined, after: string | undefined): boolean {
  const f = flanking(before, after);
  if (ch === "_") return f.left && (!f.right || isPunct(before));
  return f.left;
}

export function canClose(ch: string, before: string | undefined, after: string | undefined): boolean {
  const f = flanking(before, after);
  if (ch === "_") return f.right && (!f.left || isPunct(after));
  return f.right;
}

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function patternFor(delim: string, anchored: boolean): RegExp {
  const d = escapeRegExp(delim);
  const c = escapeRegExp(delim[0]!);
  return new RegExp(`${d}([^${c}]+)${d}${anchored ? "$" : ""}`, anchored ? "u" : "gu");
}

// Checks one candidate at `index` in `text`; `following` is the real character after the
// closing run (undefined while typing, where nothing follows the caret).
function accept(text: string, index: number, delim: string, inner: string, following: string | undefined): boolean {
  const ch = delim[0]!;
  const openEnd = index + delim.length;
  const closeStart = openEnd + inner.length;
  const before = charBefore(text, index);
  if (before === ch || following === ch) return false;
  if (!canOpen(ch, before, charAt(text, openEnd))) return false;
  return canClose(ch, charBefore(text, closeStart), following);
}

// The typing rule: a match that ends right at the caret.
export function matchTyped(text: string, delim: string): DelimiterMatch | null {
  const m = patternFor(delim, true).exec(text);
  if (!m) return null;
  const inner = m[1]!;
  if (!accept(text, m.index, delim, inner, undefined)) return null;
  return { index: m.index, text: m[0], inner };
}

// The paste rule: every acceptable match; after a refused one the search resumes one
// character past its start.
export function matchPasted(text: string, delim: string): DelimiterMatch[] {
  const out: DelimiterMatch[] = [];
  const re = patternFor(delim, false);
  let from = 0;
  while (from < text.length) {
    re.lastIndex = from;
    const m = re.exec(text);
    if (!m) break;
    const inner = m[1]!;
    const end = m.index + m[0].length;
    if (accept(text, m.index, delim, inner, charAt(text, end))) {
      out.push({ index: m.index, text: m[0], inner });
      from = end;
    } else {
      from = m.index + 1;
    }
  }
  return out;
}
