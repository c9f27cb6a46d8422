// Workspace paths and names: the same rules and messages as the native library.
import { BackendError } from "../backend/errors.ts";
import { fileNameOf } from "../paths.ts";
import { quote } from "./quote.ts";

export const nfc = (text: string) => text.normalize("NFC");

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

const pathError = (input: string, reason: string) => new BackendError("invalid_path", `${quote(input)}: ${reason}`);
const nameError = (input: string, reason: string) => new BackendError("invalid_name", `${quote(input)}: ${reason}`);

/** The NFC path, or throws "invalid_path". */
export function validateRelPath(input: string): string {
  const path = nfc(input);
  if (path === "") throw pathError(input, "empty");
  if (path.includes("\\") || path.includes("\0")) throw pathError(input, "use / as the separator");
  if (path.startsWith("/")) throw pathError(input, "must be relative to the workspace");
  const segments = path.split("/");
  segments.forEach((segment, index) => {
    if (segment === "" || segment === "." || segment === "..") throw pathError(input, "empty, . or .. segment");
    if (segment.startsWith(".")) throw pathError(input, "hidden segment");
    if (index < segments.length - 1 && segment === "assets") throw pathError(input, "inside an assets folder");
  });
  return path;
}

export function isNoteFileName(name: string): boolean {
  return utf8Length(name) >= 4 && name.slice(-3).toLowerCase() === ".md";
}

export function notePath(input: string): string {
  const path = validateRelPath(input);
  if (!isNoteFileName(fileNameOf(path))) {
    throw new BackendError("invalid_path", `${quote(input)}: not a .md note`);
  }
  return path;
}

export function folderPath(input: string): string {
  if (input === "") return "";
  const path = validateRelPath(input);
  if (fileNameOf(path) === "assets") throw new BackendError("invalid_path", `${quote(input)}: an assets folder`);
  return path;
}

export function validateName(input: string): string {
  const name = nfc(input);
  if (name === "") throw nameError(input, "empty");
  if (/[\u0000-\u001F/\\\u007F-\u009F]/.test(name)) throw nameError(input, "contains / \\ or a control character");
  if (name.startsWith(".")) throw nameError(input, "starts with a dot");
  if (utf8Length(name) > 240) throw nameError(input, "too long");
  return name;
}

export function validateFolderName(input: string): string {
  const name = validateName(input);
  if (/^assets$/i.test(name)) throw new BackendError("invalid_name", `${quote(input)}: reserved for images`);
  return name;
}

/** The clash key of names: NFC, then lower case, so names differing only in case or form collide. */
export const clashKey = (name: string) => nfc(name).toLowerCase();

/** Byte order of UTF-8 text, which is code-point order. */
export function compareBytes(a: string, b: string): number {
  if (a === b) return 0;
  const left = Array.from(a, (char) => char.codePointAt(0)!);
  const right = Array.from(b, (char) => char.codePointAt(0)!);
  for (let index = 0; index < Math.min(left.length, right.length); index += 1) {
    if (left[index] !== right[index]) return (left[index] as number) < (right[index] as number) ? -1 : 1;
  }
  return left.length < right.length ? -1 : 1;
}
