// Where the pictures of one editor come from: the note's folder (which moves with
// renames) and the backend's picture address. Picture views subscribe, so a note
// moved to another folder keeps showing its pictures.
import { resolveNoteImagePath } from "../../../shared/markdown/index.ts";

export interface PictureSource {
  noteDir(): string;
  subscribe(listener: () => void): () => void;
  url(path: string): string | null;
  set(dir: string): void;
}

export function createPictureSource(dir: string, url: (path: string) => string | null): PictureSource {
  let current = dir;
  const listeners = new Set<() => void>();
  return {
    noteDir: () => current,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    url,
    set(next) {
      if (next === current) return;
      current = next;
      for (const listener of [...listeners]) listener();
    },
  };
}

// Controls, a backslash or an escape that is not UTF-8 make a source no file name.
const UNSAFE = /[\u0000-\u001f\u007f\\]/;

function decodes(path: string): boolean {
  if (/%(?![0-9A-Fa-f]{2})/.test(path)) return true; // a lone "%" is literal
  try {
    decodeURIComponent(path);
    return true;
  } catch {
    return false;
  }
}

/**
 * The picture address for a `src`, or null when it is not shown: remote pictures are
 * never loaded, and only note-relative paths inside the workspace resolve.
 */
export function pictureUrl(source: PictureSource, src: string): string | null {
  const trimmed = src.trim();
  if (/^https?:/i.test(trimmed) || UNSAFE.test(src)) return null;
  const path = src.split(/[#?]/)[0] ?? "";
  if (!decodes(path)) return null;
  const resolved = resolveNoteImagePath(source.noteDir(), src);
  return resolved === null ? null : source.url(resolved);
}
