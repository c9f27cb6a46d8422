// The picture references of a note's text that travel with it into another
// folder. Which files are pictures and what they are called: ../pictures.ts.
import { nfc } from "./paths.ts";

/** True when a string holds only byte values. */
export const isByteString = (text: string) => !/[^\x00-\xff]/.test(text);

/** Lenient percent decoding: any bad escape or non-UTF-8 result leaves the text as it is. */
export function percentDecode(text: string): string {
  if (!text.includes("%")) return text;
  if (/%(?![0-9A-Fa-f]{2})/.test(text)) return text;
  const bytes: number[] = [];
  const encoder = new TextEncoder();
  for (let index = 0; index < text.length; ) {
    if (text[index] === "%") {
      bytes.push(parseInt(text.slice(index + 1, index + 3), 16));
      index += 3;
    } else {
      const char = String.fromCodePoint(text.codePointAt(index)!);
      bytes.push(...encoder.encode(char));
      index += char.length;
    }
  }
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(new Uint8Array(bytes));
  } catch {
    return text;
  }
}

export interface AssetRef {
  rel: string;
  start: number;
  end: number;
}

function destinationAt(text: string, from: number): [number, number] | null {
  let index = from;
  while (text[index] === " " || text[index] === "\t") index += 1;
  if (text[index] === "<") {
    const lineEnd = text.indexOf("\n", index);
    const close = text.indexOf(">", index + 1);
    if (close < 0 || (lineEnd >= 0 && close > lineEnd)) return null;
    return close > index + 1 ? [index + 1, close] : null;
  }
  let end = index;
  while (end < text.length && !"\t\n\r )".includes(text[end] as string)) end += 1;
  return end > index ? [index, end] : null;
}

function referenceOf(text: string, start: number, end: number): AssetRef | null {
  if (end - start < 2) return null;
  let from = start;
  if (text.startsWith("./", from)) from += 2;
  const written = text.slice(from, end);
  if (!written.startsWith("assets/")) return null;
  const rel = nfc(percentDecode(written));
  if (rel.split("/").some((segment) => segment === "" || segment === "." || segment === "..")) return null;
  return { rel, start, end };
}

/** Picture references of a text: link destinations, src attributes and reference definitions. */
export function findAssetRefs(text: string): AssetRef[] {
  const found: AssetRef[] = [];
  const add = (range: [number, number] | null) => {
    if (range === null) return;
    const ref = referenceOf(text, range[0], range[1]);
    if (ref) found.push(ref);
  };
  for (let at = text.indexOf("]("); at >= 0; at = text.indexOf("](", at + 1)) add(destinationAt(text, at + 2));
  for (let at = text.indexOf("src="); at >= 0; at = text.indexOf("src=", at + 1)) {
    const quoteChar = text[at + 4];
    if (quoteChar !== '"' && quoteChar !== "'") continue;
    const start = at + 5;
    const close = text.indexOf(quoteChar, start);
    const lineEnd = text.indexOf("\n", start);
    if (close < 0 || (lineEnd >= 0 && close > lineEnd)) continue;
    add([start, close]);
  }
  let lineStart = 0;
  for (const line of text.split("\n")) {
    const match = /^ {0,3}\[/.exec(line);
    if (match) {
      const open = match[0].length - 1;
      const close = line.indexOf("]:", open);
      if (close >= open + 2) {
        const range = destinationAt(line, close + 2);
        if (range) add([lineStart + range[0], lineStart + range[1]]);
      }
    }
    lineStart += line.length + 1;
  }
  const ordered = found
    .map((ref, order) => ({ ref, order }))
    .sort((a, b) => a.ref.start - b.ref.start || a.order - b.order)
    .map(({ ref }) => ref);
  return ordered.filter((ref, index) => index === 0 || ref.start !== ordered[index - 1]!.start);
}

/** Inserts each renamed picture's suffix into every reference to it, keeping how it was written. */
export function rewriteAssetRefs(text: string, mapping: [string, string][]): string {
  let out = "";
  let copied = 0;
  for (const ref of findAssetRefs(text)) {
    if (ref.start < copied) continue;
    const pair = mapping.find(([rel]) => rel === ref.rel);
    if (!pair) continue;
    const written = text.slice(ref.start, ref.end);
    const slash = written.lastIndexOf("/");
    const segment = written.slice(slash + 1);
    const dot = segment.lastIndexOf(".");
    const rewritten = dot > 0
      ? written.slice(0, slash + 1 + dot) + pair[1] + written.slice(slash + 1 + dot)
      : written + pair[1];
    out += text.slice(copied, ref.start) + rewritten;
    copied = ref.end;
  }
  return out + text.slice(copied);
}
