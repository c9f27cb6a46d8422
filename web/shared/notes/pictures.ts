// What counts as a picture and how one is carried and named: the page decides which
// pasted or dropped files to import, encodes their bytes for `asset_import`, and the
// simulated library stores them exactly as the native side does. Bytes are either a
// Uint8Array or a byte string (one character per byte, as the simulated files hold them).

export type PictureType = "image/png" | "image/jpeg" | "image/gif" | "image/webp" | "image/heic";

/** The largest picture the library takes (25 MiB). */
export const MAX_IMAGE_BYTES = 26214400;

/** The folder, next to a note, that holds its pictures. */
export const ASSETS_DIR = "assets";

/** What the picture chooser offers. */
export const IMAGE_ACCEPT = "image/png,image/jpeg,image/gif,image/webp,image/heic,.heic";

const IMAGE_TYPES = new Set(["image/png", "image/jpeg", "image/gif", "image/webp", "image/heic", "image/heif"]);
const IMAGE_NAME = /\.(?:png|jpe?g|gif|webp|heic|heif)$/i;

const EXTENSIONS: Record<PictureType, readonly string[]> = {
  "image/png": ["png"],
  "image/jpeg": ["jpg", "jpeg"],
  "image/gif": ["gif"],
  "image/webp": ["webp"],
  "image/heic": ["heic", "heif"],
};
const KNOWN_EXTENSIONS = new Set(Object.values(EXTENSIONS).flat());
const HEIC_BRANDS = new Set(["heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"]);

/** The file extensions of a type, the one new names get first. */
export const extensionsOf = (type: string): readonly string[] => EXTENSIONS[type as PictureType] ?? EXTENSIONS["image/heic"];

/** A file the page may import as a picture: by its type, or by its name when it has none. */
export function isImageFile(file: { type: string; name: string }): boolean {
  if (file.type) return IMAGE_TYPES.has(file.type.toLowerCase());
  return IMAGE_NAME.test(file.name);
}

// ---------------------------------------------------------------------------- Base64

// A multiple of 3, so that chunks join without padding between them.
const CHUNK = 24576;

/** Standard Base64 with padding, built chunk by chunk so a large picture never makes one huge argument list. */
export function encodeBase64(bytes: Uint8Array | string): string {
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += CHUNK) {
    const chunk = bytes.slice(at, at + CHUNK);
    parts.push(btoa(typeof chunk === "string" ? chunk : String.fromCharCode.apply(null, chunk as unknown as number[])));
  }
  return parts.join("");
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/** Strict standard Base64 to a byte string; null for anything else. Unpadded text is accepted. */
export function decodeBase64(text: string): string | null {
  if (!BASE64.test(text)) return null;
  const body = text.replace(/=+$/, "");
  if (body.length % 4 === 1) return null;
  if (body.length !== text.length && text.length % 4 !== 0) return null;
  try {
    return atob(body);
  } catch {
    return null;
  }
}

/** The byte length a Base64 text decodes to, from its length alone (checked before decoding). */
export function base64DecodedLength(text: string): number {
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  const n = text.length - padding;
  return Math.floor(n / 4) * 3 + [0, 0, 1, 2][n % 4]!;
}

// ---------------------------------------------------------------------------- Sniffing

function asciiAt(bytes: Uint8Array | string, from: number, to: number): string {
  if (typeof bytes === "string") return bytes.slice(from, to);
  return String.fromCharCode(...bytes.subarray(from, to));
}

function startsWith(bytes: Uint8Array | string, prefix: string): boolean {
  return bytes.length >= prefix.length && asciiAt(bytes, 0, prefix.length) === prefix;
}

/** The picture type the bytes announce, or null when they are not one the library takes. */
export function sniffImageType(bytes: Uint8Array | string): PictureType | null {
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (startsWith(bytes, "\xff\xd8\xff")) return "image/jpeg";
  if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return "image/gif";
  if (bytes.length >= 12 && asciiAt(bytes, 0, 4) === "RIFF" && asciiAt(bytes, 8, 12) === "WEBP") return "image/webp";
  if (bytes.length >= 12 && asciiAt(bytes, 4, 8) === "ftyp" && HEIC_BRANDS.has(asciiAt(bytes, 8, 12))) return "image/heic";
  return null;
}

// ---------------------------------------------------------------------------- Names

// White space as the native side trims it (not JavaScript's own set, which adds U+FEFF).
const SPACE = "\\t-\\r \\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000";
const TRIM = new RegExp(`^[${SPACE}]+|[${SPACE}]+$`, "gu");
const trimSpace = (text: string) => text.replace(TRIM, "");

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

function tidyStem(stem: string): string {
  const tidy = trimSpace(stem.replace(/[. ]+$/u, ""));
  return tidy === "" ? "image" : tidy;
}

/** The file name a picture is stored under, from the name it came with and the type its bytes announce. */
export function imageFileName(name: string, type: string): string {
  let cleaned = name.normalize("NFC");
  cleaned = cleaned.slice(Math.max(cleaned.lastIndexOf("/"), cleaned.lastIndexOf("\\")) + 1);
  cleaned = trimSpace(cleaned.replace(/[\u0000-\u001F\u007F-\u009F]/gu, "")).replace(/^\.+/u, "");
  const accepted = extensionsOf(type);
  const dot = cleaned.lastIndexOf(".");
  const extension = dot > 0 ? cleaned.slice(dot + 1) : "";
  const lower = extension.toLowerCase();
  let stem: string;
  let suffix: string;
  if (dot > 0 && accepted.includes(lower)) {
    stem = cleaned.slice(0, dot);
    suffix = `.${extension}`;
  } else if (dot > 0 && KNOWN_EXTENSIONS.has(lower)) {
    stem = cleaned.slice(0, dot);
    suffix = `.${accepted[0]}`;
  } else {
    stem = cleaned;
    suffix = `.${accepted[0]}`;
  }
  stem = tidyStem(stem);
  if (utf8Length(stem + suffix) > 200) {
    const points = Array.from(stem);
    while (points.length > 0 && utf8Length(points.join("") + suffix) > 200) points.pop();
    stem = points.join("").replace(/[. ]+$/u, "") || "image";
  }
  return stem + suffix;
}
