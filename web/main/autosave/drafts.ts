// Unsaved note text mirrored into the page's local storage, so that a reload or a
// crash of the page before the save succeeded loses nothing. Storage is never
// trusted: anything unreadable counts as no draft, and a failing write only costs
// the mirror, never the editing.

export const DRAFT_PREFIX = "quillmere:note-draft:";

export interface NoteDraft {
  /** The unsaved local text. */
  content: string;
  /** Stamp of the disk version the text was based on. */
  baseStamp: string;
  /** That disk version's text. */
  base: string;
  /** When the draft was written, milliseconds since the Unix epoch. */
  at: number;
}

export function isNoteDraft(value: unknown): value is NoteDraft {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.content === "string" && typeof record.baseStamp === "string"
    && typeof record.base === "string" && typeof record.at === "number" && Number.isFinite(record.at);
}

/** The page's local storage, or null where there is none or touching it throws. */
export function pageStorage(): Storage | null {
  try {
    return typeof window !== "undefined" && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

let warned = false;

/** A failed draft write is worth one console line per page, not one per keystroke pause. */
function warnNotStored(error: unknown): void {
  if (warned) return;
  warned = true;
  console.warn("[autosave] draft not stored", error);
}

/** For tests: the next failed write logs again. */
export function resetDraftWarning(): void {
  warned = false;
}

/**
 * The draft as `JSON.stringify(draft)` writes it, byte for byte, with each text put
 * into JSON on its own. WebKitGTK's JSON writer slows down badly on one long result
 * (a 4 MB note's draft, its text and its base, took it 0.3 to 0.9 s on every save,
 * against 0.02 to 0.07 s for each text alone); the pieces' own order and rules are those
 * of the object writer.
 */
export function draftJson(draft: NoteDraft): string {
  return `{"content":${JSON.stringify(draft.content)},"baseStamp":${JSON.stringify(draft.baseStamp)},`
    + `"base":${JSON.stringify(draft.base)},"at":${JSON.stringify(draft.at)}}`;
}

export const NoteDraftStore = {
  read(storage: Storage | null, key: string): NoteDraft | null {
    if (!storage) return null;
    try {
      const raw = storage.getItem(DRAFT_PREFIX + key);
      if (raw === null) return null;
      const parsed: unknown = JSON.parse(raw);
      return isNoteDraft(parsed)
        ? { content: parsed.content, baseStamp: parsed.baseStamp, base: parsed.base, at: parsed.at }
        : null;
    } catch {
      return null;
    }
  },

  write(storage: Storage | null, key: string, draft: NoteDraft): boolean {
    if (!storage) return false;
    try {
      storage.setItem(DRAFT_PREFIX + key, draftJson(draft));
      return true;
    } catch (error) {
      warnNotStored(error);
      return false;
    }
  },

  remove(storage: Storage | null, key: string): void {
    if (!storage) return;
    try {
      storage.removeItem(DRAFT_PREFIX + key);
    } catch {
      // Nothing to do: a draft that cannot be removed is replaced or dropped on the next open.
    }
  },

  move(storage: Storage | null, from: string, to: string): void {
    if (from === to) return;
    const draft = NoteDraftStore.read(storage, from);
    NoteDraftStore.remove(storage, from);
    if (draft) NoteDraftStore.write(storage, to, draft);
  },

  /** Removes the drafts of every note key at `path` or below it (a trashed folder takes its notes' drafts along). */
  removeUnder(storage: Storage | null, path: string): void {
    if (!storage) return;
    const exact = `${DRAFT_PREFIX}note:${path}`;
    const inside = `${exact}/`;
    try {
      const doomed: string[] = [];
      for (let i = 0; i < storage.length; i += 1) {
        const name = storage.key(i);
        if (name !== null && (name === exact || name.startsWith(inside))) doomed.push(name);
      }
      for (const name of doomed) storage.removeItem(name);
    } catch {
      // As for remove.
    }
  },
};
