// Which files are pictures, how their bytes travel (Base64) and the name a stored
// picture gets. The page, the window's drop guard and the simulated backend share
// these rules, so the simulated `assetImport` answers exactly like the native one.
// Picture bytes are held as Uint8Array or as byte strings (one character per byte).

export type PictureType = "image/png" | "image/jpeg" | "image/gif" | "image/webp" | "image/heic";

/** The largest picture a note takes (25 MiB). */
export const MAX_IMAGE_BYTES = 26214400;

export const ASSETS_FOLDER = "assets";

const EXTENSIONS: Record<PictureType, string[]> = {
  "image/png": ["png"],
  "image/jpeg": ["jpg", "jpeg"],
  "image/gif": ["gif"],
  "image/webp": ["webp"],
  "image/heic": ["heic", "heif"],
};
const KNOWN_EXTENSIONS = new Set(Object.values(EXTENSIONS).flat());
const PICTURE_MIME = new Set(["image/png", "image/jpeg", "image/gif", "image/webp", "image/heic", "image/heif"]);
const PICTURE_NAME = /\.(png|jpe?g|gif|webp|heic|heif)$/i;
const HEIC_BRANDS = new Set(["heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"]);

/** A picture by its type, or by its name when the browser gave it no type. */
export function isImageFile(file: { type: string; name: string }): boolean {
  if (file.type) return PICTURE_MIME.has(file.type.toLowerCase());
  return PICTURE_NAME.test(file.name);
}

const extensionsOf = (type: string): string[] => EXTENSIONS[type as PictureType] ?? EXTENSIONS["image/heic"];

// ---------------------------------------------------------------------------
// Base64

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A multiple of 3, so the chunks' encodings join without padding in between.
const CHUNK = 24576;

// Two Base64 letters for every 12 bits: a table lookup instead of per-byte string work
// (the engines' own btoa is slow outside the browsers, and wants a byte string first).
const PAIRS: string[] = Array.from({ length: 4096 }, (_, n) => ALPHABET[n >> 6]! + ALPHABET[n & 63]!);

function encodeChunk(byteAt: (index: number) => number, start: number, end: number): string {
  const parts: string[] = [];
  let i = start;
  for (; i + 2 < end; i += 3) {
    const n = (byteAt(i) << 16) | (byteAt(i + 1) << 8) | byteAt(i + 2);
    parts.push(PAIRS[n >> 12]! + PAIRS[n & 4095]!);
  }
  if (end - i === 1) {
    const n = byteAt(i) << 16;
    parts.push(PAIRS[n >> 12]! + "==");
  } else if (end - i === 2) {
    const n = (byteAt(i) << 16) | (byteAt(i + 1) << 8);
    parts.push(PAIRS[n >> 12]! + ALPHABET[(n >> 6) & 63]! + "=");
  }
  return parts.join("");
}

/** Standard Base64 with padding, built a chunk at a time so a large picture never becomes one huge argument list. */
export function encodeBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  const byteAt = (index: number) => bytes[index]!;
  for (let start = 0; start < bytes.length; start += CHUNK) parts.push(encodeChunk(byteAt, start, Math.min(start + CHUNK, bytes.length)));
  return parts.join("");
}

/** The same encoding from a byte string. */
export function encodeBase64String(bytes: string): string {
  const parts: string[] = [];
  const byteAt = (index: number) => bytes.charCodeAt(index) & 0xff;
  for (let start = 0; start < bytes.length; start += CHUNK) parts.push(encodeChunk(byteAt, start, Math.min(start + CHUNK, bytes.length)));
  return parts.join("");
}

const BASE64_TEXT = /^[A-Za-z0-9+/]*={0,2}$/;

/** Strict standard Base64 (padding optional) to a byte string; null when the text is not that. */
export function decodeBase64(text: string): string | null {
  if (!BASE64_TEXT.test(text)) return null;
  const body = text.replace(/=+$/, "");
  if (body.length % 4 === 1) return null;
  if (body.length !== text.length && text.length % 4 !== 0) return null;
  let out = "";
  let buffer = 0;
  let bits = 0;
  for (const char of body) {
    buffer = ((buffer << 6) | ALPHABET.indexOf(char)) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += String.fromCharCode((buffer >> bits) & 0xff);
    }
  }
  return out;
}

/** How many bytes the text decodes to, read from its length alone. */
export function base64DecodedLength(text: string): number {
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  const n = text.length - padding;
  return Math.floor(n / 4) * 3 + [0, 0, 1, 2][n % 4]!;
}

// ---------------------------------------------------------------------------
// Sniffing

const byteAt = (bytes: Uint8Array | string, index: number): number =>
  typeof bytes === "string" ? bytes.charCodeAt(index) : bytes[index]!;

function startsWith(bytes: Uint8Array | string, at: number, expected: number[]): boolean {
  if (bytes.length < at + expected.length) return false;
  return expected.every((value, index) => byteAt(bytes, at + index) === value);
}

const ascii = (text: string) => Array.from(text, (char) => char.charCodeAt(0));

/** The picture type the bytes carry, whatever the file is called. */
export function sniffImageType(bytes: Uint8Array | string): PictureType | null {
  if (startsWith(bytes, 0, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return "image/png";
  if (startsWith(bytes, 0, [0xff, 0xd8, 0xff])) return "image/jpeg";
  if (startsWith(bytes, 0, ascii("GIF87a")) || startsWith(bytes, 0, ascii("GIF89a"))) return "image/gif";
  if (bytes.length >= 12 && startsWith(bytes, 0, ascii("RIFF")) && startsWith(bytes, 8, ascii("WEBP"))) return "image/webp";
  if (bytes.length >= 12 && startsWith(bytes, 4, ascii("ftyp"))) {
    const brand = String.fromCharCode(...[8, 9, 10, 11].map((index) => byteAt(bytes, index)));
    if (HEIC_BRANDS.has(brand)) return "image/heic";
  }
  return null;
}

// ---------------------------------------------------------------------------
// Names

const SPACE = "\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
const TRIM = new RegExp(`^[${SPACE}]+|[${SPACE}]+$`, "gu");
const trimSpace = (text: string) => text.replace(TRIM, "");
const utf8Length = (text: string) => new TextEncoder().encode(text).length;

function tidyStem(stem: string): string {
  const trimmed = trimSpace(stem.replace(/[. ]+$/u, ""));
  return trimmed === "" ? "image" : trimmed;
}

/** The file name a picture is stored under, from the name it came with and the type its bytes carry. */
export function imageFileName(name: string, type: string): string {
  let cleaned = name.normalize("NFC");
  cleaned = cleaned.slice(Math.max(cleaned.lastIndexOf("/"), cleaned.lastIndexOf("\\")) + 1);
  cleaned = trimSpace(cleaned.replace(/[\u0000-\u001F\u007F-\u009F]/gu, "")).replace(/^\.+/, "");
  const dot = cleaned.lastIndexOf(".");
  const base = dot > 0 ? cleaned.slice(0, dot) : cleaned;
  const extension = dot > 0 ? cleaned.slice(dot + 1) : "";
  const accepted = extensionsOf(type);
  const lower = extension.toLowerCase();
  let stem = cleaned;
  let suffix = `.${accepted[0]}`;
  if (extension !== "" && accepted.includes(lower)) {
    stem = base;
    suffix = `.${extension}`;
  } else if (extension !== "" && KNOWN_EXTENSIONS.has(lower)) {
    stem = base;
  }
  stem = tidyStem(stem);
  while (utf8Length(stem + suffix) > 200) stem = Array.from(stem).slice(0, -1).join("");
  return tidyStem(stem) + suffix;
}
