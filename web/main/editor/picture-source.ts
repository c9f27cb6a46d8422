// Where the open note's pictures come from: its folder (which follows a rename or a move)
// and the backend's picture URL for a library path. Picture views subscribe, so a note
// moved to another folder keeps its pictures.
import { resolveNoteImagePath } from "../../shared/markdown/index.ts";

export interface PictureSource {
  noteDir(): string;
  url(path: string): string | null;
  set(dir: string): void;
  subscribe(listener: () => void): () => void;
}

export function createPictureSource(dir: string, url: (path: string) => string | null): PictureSource {
  let current = dir;
  const listeners = new Set<() => void>();
  return {
    noteDir: () => current,
    url,
    set(next) {
      if (next === current) return;
      current = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// A picture address that is not a plain note-relative path is never requested: a web
// address would tell a server the note was opened, and a control character, a backslash,
// a scheme or an escape that decodes to no text is not a file of the library.
const REMOTE = /^https?:/i;
const UNSAFE = /[\u0000-\u001f\u007f\\]/;

function decodesCleanly(path: string): boolean {
  const escapes = path.match(/%[0-9A-Fa-f]{2}/g);
  if (!escapes) return true;
  try {
    return !UNSAFE.test(decodeURIComponent(path.replace(/%(?![0-9A-Fa-f]{2})/g, "%25")));
  } catch {
    return false;
  }
}

/** The library path of the picture a note shows, or null when it must show its Markdown instead. */
export function picturePath(src: string, noteDir: string): string | null {
  const trimmed = src.trim();
  if (REMOTE.test(trimmed) || UNSAFE.test(src)) return null;
  const path = trimmed.split(/[#?]/)[0] ?? "";
  if (!decodesCleanly(path)) return null;
  return resolveNoteImagePath(noteDir, trimmed);
}

/** The URL a picture view loads, or null. */
export function pictureUrl(source: PictureSource, src: string): string | null {
  const path = picturePath(src, source.noteDir());
  return path === null ? null : source.url(path);
}
