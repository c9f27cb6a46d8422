// Pictures in "assets" folders: their type, the names imports get, and the
// references of a note's text that travel with it. Picture bytes are held as
// byte strings (one character per byte).
import { nfc } from "./paths.ts";

export type PictureType = "image/png" | "image/jpeg" | "image/gif" | "image/webp" | "image/heic";

const EXTENSIONS: Record<PictureType, string[]> = {
  "image/png": ["png"],
  "image/jpeg": ["jpg", "jpeg"],
  "image/gif": ["gif"],
  "image/webp": ["webp"],
  "image/heic": ["heic", "heif"],
};
const KNOWN_EXTENSIONS = new Set(Object.values(EXTENSIONS).flat());
const HEIC_BRANDS = new Set(["heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"]);

export const IMAGE_LIMIT = 26214400;

export function sniffImageMime(bytes: string): PictureType | null {
  if (bytes.length >= 8 && bytes.startsWith("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.length >= 3 && bytes.startsWith("\xff\xd8\xff")) return "image/jpeg";
  if (bytes.length >= 6 && (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))) return "image/gif";
  if (bytes.length >= 12 && bytes.startsWith("RIFF") && bytes.slice(8, 12) === "WEBP") return "image/webp";
  return null;
}

export function pictureType(bytes: string): PictureType | null {
  const sniffed = sniffImageMime(bytes);
  if (sniffed) return sniffed;
  if (bytes.length >= 12 && bytes.slice(4, 8) === "ftyp" && HEIC_BRANDS.has(bytes.slice(8, 12))) return "image/heic";
  return null;
}

/** True when a string holds only byte values. */
export const isByteString = (text: string) => !/[^\x00-\xff]/.test(text);

function base64Unpadded(text: string): { body: string; padded: boolean } {
  if (text.endsWith("==")) return { body: text.slice(0, -2), padded: true };
  if (text.endsWith("=")) return { body: text.slice(0, -1), padded: true };
  return { body: text, padded: false };
}

/** The decoded size, estimated from the text alone. */
export function base64Estimate(text: string): number {
  const n = base64Unpadded(text).body.length;
  return 3 * Math.floor(n / 4) + [0, 0, 1, 2][n % 4]!;
}

/** Strict standard base64 to a byte string, or null when the text is not base64. */
export function decodeBase64(text: string): string | null {
  const { body, padded } = base64Unpadded(text);
  if (body.length % 4 === 1) return null;
  if (padded && text.length % 4 !== 0) return null;
  if (!/^[A-Za-z0-9+/]*$/.test(body)) return null;
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  let out = "";
  let buffer = 0;
  let bits = 0;
  for (const char of body) {
    buffer = (buffer << 6) | alphabet.indexOf(char);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += String.fromCharCode((buffer >> bits) & 0xff);
    }
  }
  return out;
}

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

function splitExtension(name: string): { stem: string; extension: string } {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return { stem: name, extension: "" };
  return { stem: name.slice(0, dot), extension: name.slice(dot + 1) };
}

function tidyStem(stem: string): string {
  const trimmed = stem.replace(/[. ]+$/u, "").trim();
  return trimmed === "" ? "image" : trimmed;
}

/** The file name an imported picture gets, from the name it came with and its type. */
export function assetFileName(name: string, type: PictureType): string {
  let cleaned = nfc(name);
  cleaned = cleaned.slice(Math.max(cleaned.lastIndexOf("/"), cleaned.lastIndexOf("\\")) + 1);
  cleaned = cleaned.replace(/[\u0000-\u001F\u007F-\u009F]/gu, "").trim().replace(/^\.+/, "");
  const { stem: base, extension } = splitExtension(cleaned);
  const accepted = EXTENSIONS[type];
  const lower = extension.toLowerCase();
  let stem: string;
  let suffix: string;
  if (extension !== "" && accepted.includes(lower)) {
    stem = base;
    suffix = `.${extension}`;
  } else if (KNOWN_EXTENSIONS.has(lower)) {
    stem = base;
    suffix = `.${accepted[0]}`;
  } else {
    stem = cleaned;
    suffix = `.${accepted[0]}`;
  }
  stem = tidyStem(stem);
  while (utf8Length(stem + suffix) > 200) stem = Array.from(stem).slice(0, -1).join("");
  stem = tidyStem(stem);
  return stem + suffix;
}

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
