// Front matter at the very start of a note, by the native library's rule: the one reader
// for the editor (which never shows it and writes it back exactly as it was), the
// listing's headings and snippets, captures and search.

const OPEN = /^---[ \t]*$/;
const CLOSE = /^(?:---|\.\.\.)[ \t]*$/;
// "s": a line separator (U+2028) inside a key line is text, as it is to the native reader.
const KEY_LINE = /^[^\s#\->*[|].*:(?:[ \t]|$)/s;

interface Line {
  text: string;
  end: number; // offset after the line ending
  hasEnding: boolean;
}

function readLine(text: string, start: number): Line {
  let i = start;
  while (i < text.length && text[i] !== "\n" && text[i] !== "\r") i++;
  const content = text.slice(start, i);
  if (i >= text.length) return { text: content, end: i, hasEnding: false };
  if (text[i] === "\r" && text[i + 1] === "\n") return { text: content, end: i + 2, hasEnding: true };
  return { text: content, end: i + 1, hasEnding: true };
}

// Length of the front matter block after an optional byte-order mark (not counted).
export function frontMatterLength(text: string): number {
  const base = text.startsWith("\uFEFF") ? 1 : 0;
  const first = readLine(text, base);
  if (!first.hasEnding || !OPEN.test(first.text)) return 0;
  let pos = first.end;
  let firstInner = true;
  while (pos < text.length) {
    const line = readLine(text, pos);
    if (CLOSE.test(line.text)) return line.end - base;
    if (firstInner && !KEY_LINE.test(line.text)) return 0;
    firstInner = false;
    if (!line.hasEnding) return 0;
    pos = line.end;
  }
  return 0;
}

// [frontMatter, body], with a leading byte-order mark set aside from both.
export function splitFrontMatter(text: string): [string, string] {
  const base = text.startsWith("\uFEFF") ? 1 : 0;
  const n = frontMatterLength(text);
  return [text.slice(base, base + n), text.slice(base + n)];
}

export function stripFrontMatter(text: string): string {
  const body = text.startsWith("\uFEFF") ? text.slice(1) : text;
  return body.slice(frontMatterLength(body));
}
