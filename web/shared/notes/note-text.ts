// What the library reads from a note's text without parsing its Markdown: the heading
// block past the front matter, the listing snippet and the title-line rewrite.
// The same rules as the native workspace library, so the sidebar's live titles
// and the simulated workspace agree with the native listing.

import { frontMatterLength } from "../markdown/front-matter.ts";

const BOM = "\uFEFF";

const TEXT_SPACE = /^[\t\n\v\f\r \u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF]$/u;

export function isTextSpace(char: string): boolean {
  return TEXT_SPACE.test(char);
}

const isBlank = (char: string | undefined) => char === " " || char === "\t";
const isSnippetSpace = (char: string) => char === "\t" || char === "\r" || char === " " || char === "\u3000";

interface Line {
  start: number;
  end: number;
  /** End of the line's break (equal to `end` for a last line without a break). */
  next: number;
}

/**
 * Lines split at CR LF, lone CR or lone LF; a final break leaves no empty line after it.
 * Read one at a time: the heading and the snippet need a note's first lines only, and a
 * note may be megabytes long.
 */
function* lineRanges(text: string, from = 0): Generator<Line> {
  let start = from;
  while (start < text.length) {
    let end = start;
    while (end < text.length && text[end] !== "\n" && text[end] !== "\r") end += 1;
    let next = end;
    if (text[end] === "\r" && text[end + 1] === "\n") next = end + 2;
    else if (end < text.length) next = end + 1;
    yield { start, end, next };
    start = next;
  }
}

const lineText = (text: string, line: Line) => text.slice(line.start, line.end);

/** Where the body begins: after a byte order mark and front matter. */
export function bodyStart(text: string): number {
  const bom = text.startsWith(BOM) ? 1 : 0;
  return bom + frontMatterLength(text);
}

const isBlankLine = (content: string) => [...content].every(isBlank);

/** The body's lines from the first non-blank line on. */
function* contentLineRanges(text: string): Generator<Line> {
  let started = false;
  for (const line of lineRanges(text, bodyStart(text))) {
    started ||= !isBlankLine(lineText(text, line));
    if (started) yield line;
  }
}

/** The body's lines from the first non-blank line on. */
export function contentLines(text: string): string[] {
  return Array.from(contentLineRanges(text), (line) => lineText(text, line));
}

function stripIndent(line: string): string | null {
  let index = 0;
  while (index < 3 && line[index] === " ") index += 1;
  if (index === 3 && line[3] === " ") return null;
  return line.slice(index);
}

function isAtxHeading(line: string): boolean {
  const rest = stripIndent(line);
  if (rest === null) return false;
  const match = /^#{1,6}/.exec(rest);
  if (!match) return false;
  const after = rest[match[0].length];
  return after === undefined || isBlank(after);
}

function isThematicBreak(line: string): boolean {
  const rest = stripIndent(line);
  if (rest === null || rest === "") return false;
  const marker = rest[0] as string;
  if (!"*-_".includes(marker)) return false;
  let count = 0;
  for (const char of rest) {
    if (char === marker) count += 1;
    else if (!isBlank(char)) return false;
  }
  return count >= 3;
}

function isSetextUnderline(line: string, marker: "=" | "-"): boolean {
  const rest = stripIndent(line);
  if (rest === null) return false;
  const trimmed = rest.replace(/[ \t]+$/, "");
  return trimmed !== "" && [...trimmed].every((char) => char === marker);
}

function hasItemContent(rest: string): boolean {
  if (rest === "" || !isBlank(rest[0])) return false;
  let index = 0;
  while (isBlank(rest[index])) index += 1;
  const char = [...rest.slice(index)][0];
  return char !== undefined && !isTextSpace(char);
}

const OPENERS = [">", "```", "~~~", "<", "$$"];

function cannotStartParagraph(line: string): boolean {
  const leading = /^[ \t]*/.exec(line)![0];
  if (leading.includes("\t") || leading.length >= 4) return true;
  if (isAtxHeading(line)) return true;
  const rest = stripIndent(line) as string;
  if (OPENERS.some((opener) => rest.startsWith(opener))) return true;
  if (isThematicBreak(line)) return true;
  if (/^[*+-](?:$|[ \t])/.test(rest)) return true;
  if (/^\d{1,9}[.)](?:$|[ \t])/.test(rest)) return true;
  if (rest.startsWith("[")) {
    const close = rest.indexOf("]");
    if (close > 0 && rest[close + 1] === ":") return true;
  }
  return false;
}

function interrupts(line: string, previous: string): boolean {
  if (isAtxHeading(line)) return true;
  const rest = stripIndent(line);
  if (rest !== null && OPENERS.some((opener) => rest.startsWith(opener))) return true;
  if (isThematicBreak(line)) return true;
  if (rest !== null && /^[*+-]/.test(rest) && hasItemContent(rest.slice(1))) return true;
  if (rest !== null && /^1[.)]/.test(rest) && hasItemContent(rest.slice(2))) return true;
  if (isSetextUnderline(line, "-")) return true;
  if (line.includes("|") && line.includes("-") && /^[|\-: \t]*$/.test(line) && previous.includes("|")) return true;
  return false;
}

/** The range [start, end) of the note's heading block, or null. */
export function findHeadingRange(text: string): [number, number] | null {
  const lines = contentLineRanges(text);
  const first = lines.next().value;
  if (first === undefined) return null;
  const firstText = lineText(text, first);
  const stripped = stripIndent(firstText);
  if (stripped !== null && stripped.startsWith("#") && (stripped.length === 1 || isBlank(stripped[1]))) {
    return [first.start, first.end];
  }
  if (cannotStartParagraph(firstText)) return null;
  let previous = firstText;
  for (const line of lines) {
    const content = lineText(text, line);
    if (isBlankLine(content)) return null;
    if (isSetextUnderline(content, "=")) return [first.start, line.end];
    if (interrupts(content, previous)) return null;
    previous = content;
  }
  return null;
}

/** The heading block as written, "" when the note has none. */
export function noteHeading(text: string): string {
  const range = findHeadingRange(text);
  return range === null ? "" : text.slice(range[0], range[1]);
}

function trimSnippetSpace(text: string, start = true, end = true): string {
  let from = 0;
  let to = text.length;
  if (start) while (from < to && isSnippetSpace(text[from] as string)) from += 1;
  if (end) while (to > from && isSnippetSpace(text[to - 1] as string)) to -= 1;
  return text.slice(from, to);
}

function stripBlockMarker(line: string): string {
  let match = /^(#{1,6})(?:[ \t]|$)/.exec(line);
  if (match) return line.slice(match[0].length);
  if (line.startsWith(">")) return line.slice(1);
  match = /^[*+-][ \t]/.exec(line) ?? /^\d{1,9}[.)][ \t]/.exec(line) ?? /^\[[ xX]\][ \t]/.exec(line);
  if (match) return line.slice(match[0].length);
  return line;
}

export const SNIPPET_LENGTH = 140;

/**
 * A text's lines split at LF, a CR before the LF dropped and a final LF ending the last
 * line, read only as far as asked.
 */
class LfLines {
  private readonly lines: string[] = [];

  constructor(private next: number, private readonly text: string) {}

  at(index: number): string | undefined {
    const { text, lines } = this;
    while (lines.length <= index && this.next < text.length) {
      const end = text.indexOf("\n", this.next);
      const piece = text.slice(this.next, end === -1 ? text.length : end);
      lines.push(piece.endsWith("\r") ? piece.slice(0, -1) : piece);
      this.next = end === -1 ? text.length : end + 1;
    }
    return lines[index];
  }
}

/** The one-line plain-text snippet of a note for listings. */
export function noteSnippet(text: string): string {
  const lines = new LfLines(text.startsWith(BOM) ? 1 : 0, text);
  let index = 0;
  if (lines.at(1) !== undefined && lines.at(0) === "---") {
    for (let at = 1, line = lines.at(at); line !== undefined; line = lines.at(++at)) {
      if (["---", "..."].includes(trimSnippetSpace(line))) {
        index = at + 1;
        break;
      }
    }
  }
  const isEmpty = (line: string | undefined) => line !== undefined && trimSnippetSpace(line) === "";
  while (isEmpty(lines.at(index))) index += 1;
  index += 1;
  while (isEmpty(lines.at(index))) index += 1;
  const source = lines.at(index);
  if (source === undefined) return "";
  let line = trimSnippetSpace(source, true, false);
  for (;;) {
    const stripped = trimSnippetSpace(stripBlockMarker(line), true, false);
    if (stripped === line) break;
    line = stripped;
  }
  const collapsed = trimSnippetSpace(line).replace(/[ \t]+/g, " ");
  const chars = Array.from(collapsed);
  if (chars.length <= SNIPPET_LENGTH) return collapsed;
  return `${trimSnippetSpace(chars.slice(0, SNIPPET_LENGTH).join(""), false, true)}…`;
}

function lineEndingOf(text: string): string {
  let crlf = 0;
  let lf = 0;
  for (let index = 0; index < text.length; index += 1) {
    if (text[index] === "\n") {
      if (text[index - 1] === "\r") crlf += 1;
      else lf += 1;
    }
  }
  return crlf > lf ? "\r\n" : "\n";
}

/** The text with its title line replaced by `line`, removed (`line` empty) or inserted. */
export function rewriteTitleLine(text: string, line: string): string {
  const eol = lineEndingOf(text);
  const heading = findHeadingRange(text);
  if (heading !== null) {
    const [start, end] = heading;
    if (line !== "") return text.slice(0, start) + line + text.slice(end);
    let resume = text.length;
    let remainder = true;
    for (const candidate of lineRanges(text, end)) {
      // Lines from `end` start with the heading's own (empty) remainder.
      if (remainder) {
        remainder = false;
        continue;
      }
      if (!isBlankLine(lineText(text, candidate))) {
        resume = candidate.start;
        break;
      }
    }
    const candidate = text.slice(0, start) + text.slice(resume);
    if (findHeadingRange(candidate) === null && bodyStart(candidate) === bodyStart(text)) return candidate;
    return `${text.slice(0, start)}#${text.slice(end)}`;
  }
  if (line === "") return text;
  const first = contentLineRanges(text).next().value;
  if (first !== undefined) {
    return text.slice(0, first.start) + line + eol + eol + text.slice(first.start);
  }
  const start = bodyStart(text);
  let separator: string;
  if (text === "" || text === BOM) separator = "";
  else if (start === text.length && start > (text.startsWith(BOM) ? 1 : 0)) separator = eol;
  else separator = /[\r\n]$/.test(text) ? "" : eol;
  return text + separator + line + eol;
}
