// Word counts for notes that mix Chinese or Japanese with Latin text: every CJK
// character is a word, a run of letters and digits is a word, an address is one
// word and an emoji sequence is one word; visible characters are counted beside.
import type { Node as PMNode } from "@tiptap/pm/model";
import type MarkdownIt from "markdown-it";
import type Token from "markdown-it/lib/token.mjs";
import { createMarkdownIt } from "../markdown/markdown-it.ts";
import {
  codePointAt, isAsciiAlnum, isAsciiDigit, isCountCjk, isEmojiPresentation, isInvisible, isMark, isPictographic,
  isRegionalIndicator, isSkinTone, isWhiteSpace, isWordChar, widthOf, ZWJ,
} from "./classes.ts";

export interface Counts {
  words: number;
  cjk: number;
  latin: number;
  emoji: number;
  chars: number;
}

export const ZERO_COUNTS: Counts = Object.freeze({ words: 0, cjk: 0, latin: 0, emoji: 0, chars: 0 });

const isEmpty = (counts: Counts) => counts.words === 0 && counts.chars === 0;

/** Field by field; an empty side gives the other back unchanged, so sums of nothing stay the zero record. */
export function addCounts(a: Counts, b: Counts): Counts {
  if (isEmpty(b)) return a;
  if (isEmpty(a)) return b;
  return {
    words: a.words + b.words,
    cjk: a.cjk + b.cjk,
    latin: a.latin + b.latin,
    emoji: a.emoji + b.emoji,
    chars: a.chars + b.chars,
  };
}

// ---------------------------------------------------------------------------
// Addresses

const URL_PREFIX = /(?:https?:\/\/|ftp:\/\/|file:\/\/|mailto:|www\.)[^\s<>"\u3000-\u303f\uff00-\uffef\u4e00-\u9fff]*/iy;
const EMAIL = /[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+/y;
const PREFIX_ONLY = /^(?:https?:\/\/|ftp:\/\/|file:\/\/|mailto:|www\.)$/i;

function unbalanced(text: string, close: string, open: string): boolean {
  let depth = 0;
  for (const char of text) {
    if (char === open) depth += 1;
    else if (char === close) depth -= 1;
  }
  return depth < 0;
}

/** Characters an address by prefix can start with. */
const URL_FIRST = new Set("hHfFmMwW");

/**
 * Length of the address starting at `index` (UTF-16 units), or 0. `mayHoldAt` false says the
 * text holds no "@" from `index` on: no mail address can start there.
 */
export function countedAddressAt(text: string, index: number, mayHoldAt = true): number {
  let match: string | null = null;
  let url: RegExpExecArray | null = null;
  if (URL_FIRST.has(text[index] as string)) {
    URL_PREFIX.lastIndex = index;
    url = URL_PREFIX.exec(text);
  }
  if (url) match = url[0];
  else if (mayHoldAt) {
    EMAIL.lastIndex = index;
    const email = EMAIL.exec(text);
    if (email) match = email[0];
  }
  if (match === null) return 0;
  for (;;) {
    const last = match.at(-1);
    if (last !== undefined && ".,;:!?'\"".includes(last)) match = match.slice(0, -1);
    else if (last === ")" && unbalanced(match, ")", "(")) match = match.slice(0, -1);
    else if (last === "]" && unbalanced(match, "]", "[")) match = match.slice(0, -1);
    else break;
  }
  if (match === "" || PREFIX_ONLY.test(match)) return 0;
  return match.length;
}

// ---------------------------------------------------------------------------
// Emoji sequences

/** Length in UTF-16 units of the emoji sequence at `index`, or 0. */
export function emojiAt(text: string, index: number): number {
  const cp = codePointAt(text, index);
  let end = index + widthOf(cp);
  if (isAsciiDigit(cp) || cp === 0x23 || cp === 0x2a) {
    if (codePointAt(text, end) === 0xfe0f) end += 1;
    if (codePointAt(text, end) !== 0x20e3) return 0;
    end += 1;
  } else if (isRegionalIndicator(cp)) {
    const next = codePointAt(text, end);
    if (end >= text.length || !isRegionalIndicator(next)) return 0;
    return end + 2 - index;
  } else {
    if (!isPictographic(text, index, cp)) return 0;
    if (!isEmojiPresentation(text, index)) {
      const next = codePointAt(text, end);
      if (end >= text.length || !(next === 0xfe0f || next === ZWJ || isSkinTone(next))) return 0;
    }
  }
  while (end < text.length) {
    const next = codePointAt(text, end);
    if (next === ZWJ) {
      const after = end + 1;
      const joined = codePointAt(text, after);
      if (after < text.length && isPictographic(text, after, joined)) end = after + widthOf(joined);
      else break;
    } else if (next === 0xfe0e || next === 0xfe0f || next === 0x20e3 || isSkinTone(next)
      || (next >= 0xe0020 && next <= 0xe007f)) {
      end += widthOf(next);
    } else break;
  }
  return end - index;
}

// ---------------------------------------------------------------------------
// Counting a text

/** Visible code points of a word or an address. */
function visibleChars(text: string, from: number, to: number): number {
  let chars = 0;
  let afterJoiner = false;
  let pendingIndicator = false;
  for (let index = from; index < to;) {
    const unit = text.charCodeAt(index);
    if (unit < 0x80) {
      // The general rule below for an ASCII character, without its lookups: most words are ASCII.
      if (!afterJoiner && unit > 0x20 && unit !== 0x7f) chars += 1;
      pendingIndicator = false;
      afterJoiner = false;
      index += 1;
      continue;
    }
    const cp = codePointAt(text, index);
    if (isRegionalIndicator(cp)) {
      if (!afterJoiner && !pendingIndicator) chars += 1;
      pendingIndicator = !pendingIndicator;
    } else {
      pendingIndicator = false;
      if (!afterJoiner && !isInvisible(text, index, cp)) chars += 1;
    }
    afterJoiner = cp === ZWJ;
    index += widthOf(cp);
  }
  return chars;
}

const WORD_JOINERS = new Set(["'", "’", "-", "‐", "‑", "_", "."]);
const DIGIT_JOINERS = new Set([",", ":", "/"]);

/** End of the Latin word that starts at `index`. */
function wordEnd(text: string, index: number): number {
  let end = index;
  while (end < text.length) {
    if (isAsciiAlnum(text.charCodeAt(end))) {
      end += 1;
      continue;
    }
    const cp = codePointAt(text, end);
    if (isWordChar(text, end, cp)) {
      end += widthOf(cp);
      continue;
    }
    const char = text[end] as string;
    const after = end + 1;
    if (after < text.length) {
      const next = codePointAt(text, after);
      if (WORD_JOINERS.has(char) && isWordChar(text, after, next)) {
        end = after;
        continue;
      }
      if (DIGIT_JOINERS.has(char) && isAsciiDigit(next) && end > 0 && isAsciiDigit(text.charCodeAt(end - 1))) {
        end = after;
        continue;
      }
    }
    break;
  }
  return end;
}

export function countWords(text: string): Counts {
  let cjk = 0;
  let latin = 0;
  let emoji = 0;
  let chars = 0;
  let index = 0;
  // The next "@" at or after `index`, -1 when none is left.
  let nextAt = text.indexOf("@");
  while (index < text.length) {
    const cp = codePointAt(text, index);
    if (cp < 0x80 && !isAsciiAlnum(cp) && cp !== 0x23 && cp !== 0x2a) {
      if (cp > 0x20 && cp !== 0x7f) chars += 1;
      index += 1;
      continue;
    }
    if (isAsciiAlnum(cp)) {
      if (nextAt !== -1 && nextAt < index) nextAt = text.indexOf("@", index);
      const address = countedAddressAt(text, index, nextAt !== -1);
      if (address > 0) {
        latin += 1;
        chars += visibleChars(text, index, index + address);
        index += address;
        continue;
      }
    }
    const sequence = emojiAt(text, index);
    if (sequence > 0) {
      emoji += 1;
      chars += 1;
      index += sequence;
      continue;
    }
    if (isCountCjk(text, index, cp)) {
      cjk += 1;
      chars += 1;
      index += widthOf(cp);
      continue;
    }
    if (isWordChar(text, index, cp) && !isMark(text, index, cp)) {
      const end = wordEnd(text, index);
      latin += 1;
      chars += visibleChars(text, index, end);
      index = end;
      continue;
    }
    if (!isInvisible(text, index, cp) && !isWhiteSpace(text, index, cp)) chars += 1;
    index += widthOf(cp);
  }
  const words = cjk + latin + emoji;
  if (words === 0 && chars === 0) return ZERO_COUNTS;
  return { words, cjk, latin, emoji, chars };
}

// ---------------------------------------------------------------------------
// Counting a document

let tablesInstance: MarkdownIt | null = null;
const tables = () => (tablesInstance ??= createMarkdownIt({ tables: "tokens" }));
const unescape = (text: string) => tables().utils.unescapeAll(text);

const HTML_COMMENT = /<!--[\s\S]*?(?:-->|$)/g;
const HTML_ELEMENTS = /<(script|style|textarea|title)\b[\s\S]*?(?:<\/\1\s*>|$)/gi;
const HTML_TAG = /<\/?[A-Za-z][^>]*>?/g;

/** Tags, comments and the insides of script-like elements replaced by `by`, then escapes and entities decoded. */
export function stripHtmlForCount(html: string, by = " "): string {
  return unescape(html.replace(HTML_COMMENT, by).replace(HTML_ELEMENTS, by).replace(HTML_TAG, by));
}

function inlineTokensText(tokens: Token[]): string {
  let text = "";
  for (const token of tokens) {
    switch (token.type) {
      case "text":
      case "code_inline":
      case "text_special":
        text += token.content;
        break;
      case "html_inline":
        text += stripHtmlForCount(token.content, "");
        break;
      case "softbreak":
      case "hardbreak":
        text += " ";
        break;
      case "image":
        text += " ";
        break;
      default:
        break;
    }
  }
  return text;
}

/** A table kept as Markdown source: the text of every cell, counted one by one. */
function countTableSource(source: string): Counts {
  let counts = ZERO_COUNTS;
  for (const token of tables().parse(source, {})) {
    if (token.type === "inline") counts = addCounts(counts, countWords(inlineTokensText(token.children ?? [])));
  }
  return counts;
}

/** One inline node's text for counting. */
function inlineNodeText(node: PMNode): string {
  if (node.isText) return node.text ?? "";
  switch (node.type.name) {
    case "rawInline": {
      const source = String(node.attrs.source ?? "");
      if (node.attrs.kind === "entity") return unescape(source);
      if (node.attrs.kind === "html") return /^<br\b/i.test(source) ? "\n" : "";
      return " ";
    }
    case "hardBreak":
      return "\n";
    default:
      return " ";
  }
}

function textblockText(node: PMNode, from = 0, to = node.content.size): string {
  if (node.type.name === "codeBlock") return node.textBetween(from, to);
  let text = "";
  node.forEach((child, offset) => {
    const end = offset + child.nodeSize;
    if (end <= from || offset >= to) return;
    if (child.isText) text += (child.text ?? "").slice(Math.max(0, from - offset), Math.min(child.nodeSize, to - offset));
    else text += inlineNodeText(child);
  });
  return text;
}

const nodeCounts = new WeakMap<PMNode, Counts>();

function subtractCounts(a: Counts, b: Counts): Counts {
  if (isEmpty(b)) return a;
  const counts = {
    words: a.words - b.words,
    cjk: a.cjk - b.cjk,
    latin: a.latin - b.latin,
    emoji: a.emoji - b.emoji,
    chars: a.chars - b.chars,
  };
  return isEmpty(counts) ? ZERO_COUNTS : counts;
}

/** Below this many children a container is summed anew; above it, from the last one counted. */
const LONG_CONTAINER = 256;
/** The last long container counted: a key changes one or two of its children, and its next version is counted from it. */
let lastLong: { node: PMNode; counts: Counts } | null = null;

/**
 * The counts of `node` from those of `before`, a version of it: only the children between the
 * ones both share at the start and at the end are counted. Integer sums, so exact.
 */
function countFrom(before: { node: PMNode; counts: Counts }, node: PMNode): Counts {
  const old = before.node;
  let start = 0;
  const shared = Math.min(old.childCount, node.childCount);
  while (start < shared && old.child(start) === node.child(start)) start += 1;
  let oldEnd = old.childCount;
  let newEnd = node.childCount;
  while (oldEnd > start && newEnd > start && old.child(oldEnd - 1) === node.child(newEnd - 1)) {
    oldEnd -= 1;
    newEnd -= 1;
  }
  let counts = before.counts;
  for (let i = start; i < oldEnd; i++) counts = subtractCounts(counts, countNode(old.child(i)));
  for (let i = start; i < newEnd; i++) counts = addCounts(counts, countNode(node.child(i)));
  return counts;
}

export function countNode(node: PMNode): Counts {
  const cached = nodeCounts.get(node);
  if (cached) return cached;
  let counts: Counts;
  const name = node.type.name;
  if (name === "title") counts = ZERO_COUNTS;
  else if (node.isTextblock) counts = countWords(textblockText(node));
  else if (name === "rawBlock") {
    const source = String(node.attrs.source ?? "");
    counts = node.attrs.kind === "table" ? countTableSource(source)
      : node.attrs.kind === "html" ? countWords(stripHtmlForCount(source)) : ZERO_COUNTS;
  } else if (node.isLeaf) counts = ZERO_COUNTS;
  else if (node.childCount >= LONG_CONTAINER && lastLong !== null && lastLong.node.type === node.type) {
    counts = countFrom(lastLong, node);
  } else {
    counts = ZERO_COUNTS;
    node.forEach((child) => {
      counts = addCounts(counts, countNode(child));
    });
  }
  if (node.childCount >= LONG_CONTAINER) lastLong = { node, counts };
  nodeCounts.set(node, counts);
  return counts;
}

/** Counts of a document range; the title line never counts, partly covered blocks count their covered text. */
export function countRange(doc: PMNode, from: number, to: number): Counts {
  if (from <= 0 && to >= doc.content.size) return countNode(doc);
  let counts = ZERO_COUNTS;
  doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name === "title") return false;
    if (pos >= from && pos + node.nodeSize <= to) {
      counts = addCounts(counts, countNode(node));
      return false;
    }
    if (node.isTextblock) {
      const start = pos + 1;
      counts = addCounts(counts, countWords(textblockText(node, Math.max(0, from - start), Math.min(node.content.size, to - start))));
      return false;
    }
    return true;
  });
  return counts;
}

/** Seconds to read `words` aloud: 40 words in every 10 seconds, rounded up. */
export function readingSeconds(words: number): number {
  if (!(words > 0)) return 0;
  return 10 * Math.ceil(words / 40);
}

export const WORD_TARGET_MAX = 10_000_000;

/** A typed word target: a whole number from 1 to 10,000,000, null for nothing, "invalid" otherwise. */
export function parseWordTarget(text: string): number | null | "invalid" {
  const ascii = text
    .replace(/[\uff10-\uff19]/g, (digit) => String.fromCharCode(digit.charCodeAt(0) - 0xff10 + 0x30))
    .replace(/[\s,，_]/gu, "");
  if (ascii === "") return null;
  if (!/^[0-9]+$/.test(ascii)) return "invalid";
  const value = Number(ascii);
  return value >= 1 && value <= WORD_TARGET_MAX ? value : "invalid";
}
