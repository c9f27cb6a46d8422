// Every change the main window makes to the library: one queued command each,
// the autosaves kept attached to notes that move, and one way of reporting the
// result (a failure toast, or a toast saying where a thing went).
import type { Backend } from "../../shared/backend/backend.ts";
import type { TrashEntry } from "../../shared/backend/records.ts";
import { titleLine } from "../../shared/markdown/index.ts";
import { createStore } from "../../shared/store/store.ts";
import { filesEnv, type ShortLanguage } from "./env.ts";
import { enqueueMutation } from "./queue.ts";
import { fileNameOf, isUnder, parentOf, splitNotePath, stemOf } from "../../shared/paths.ts";
import {
  abandonAutosavesUnder, flushAutosavesUnder, hasUnsavedUnder, rekeyAutosavesUnder, resumeAutosaves,
  suspendAutosavesUnder,
} from "./under.ts";

/** The native side refuses names over 240 bytes; stems are kept to the 200 bytes every derived stem keeps to. */
export const STEM_BYTE_LIMIT = 200;

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

function graphemes(text: string): string[] {
  if (typeof Intl !== "undefined" && "Segmenter" in Intl) {
    return [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text)].map((part) => part.segment);
  }
  return [...text];
}

/**
 * "{stem} (conflict)" in the interface language, the note's stem shortened (whole
 * grapheme clusters, trailing white space dropped) so the result keeps within the
 * byte limit; a long note name would otherwise give a copy that can never be made.
 */
export function conflictStem(stem: string, fill: (stem: string) => string = (s) => filesEnv().text("note.conflictStem", { stem: s })): string {
  const whole = fill(stem);
  if (utf8Length(whole) <= STEM_BYTE_LIMIT) return whole;
  const clusters = graphemes(stem);
  while (clusters.length > 0) {
    clusters.pop();
    const candidate = fill(clusters.join("").trimEnd());
    if (utf8Length(candidate) <= STEM_BYTE_LIMIT) return candidate;
  }
  return fill("");
}

/** Writes `content` as the "(conflict)" note beside the note at `path`; run it inside a queued step. */
export function createConflictNote(backend: Pick<Backend, "noteCreate">, path: string, content: string) {
  const { dir, stem } = splitNotePath(path);
  return backend.noteCreate({ dir, stem: conflictStem(stem), content });
}

/** A toast about a note kept beside another, whose Go opens the kept one. */
export function showKeptToast(message: string, path: string): number {
  return showResultToast(message, null, () => filesEnv().openNote(path));
}

export const isInboxPath = (path: string) => isUnder(path, "Inbox");

/** The name of a place in messages. */
export function placeName(dir: string): string {
  if (dir === "") return filesEnv().text("place.root");
  if (dir === "Inbox") return filesEnv().text("capture.title");
  return dir;
}

/** The view is the note view and its note lies at or below `path`. */
export function isOpenUnder(path: string): boolean {
  const open = filesEnv().viewedNotePath();
  return open !== null && isUnder(open, path);
}

export function showResultToast(message: string, undo?: (() => void) | null, go?: (() => void) | null): number {
  return filesEnv().resultToast(message, undo ?? null, go ?? null);
}

/** The step's result, or null after logging "[files] {key}" and showing the key's text. */
export async function runWithFailureToast<T>(key: string, step: () => Promise<T>): Promise<T | null> {
  try {
    return await step();
  } catch (error) {
    console.error(`[files] ${key}`, error);
    filesEnv().toast(filesEnv().text(key));
    return null;
  }
}

/** A version kept beside a note as a note of its own: the listing shows it, and a toast says where it is. */
export async function announceConflictCopy(path: string): Promise<void> {
  await reload();
  showKeptToast(filesEnv().text("where.conflict", { title: stemOf(path) }), path);
}

class UnsavedTextError extends Error {
  override readonly name = "UnsavedTextError";
}


async function reload(): Promise<void> {
  try {
    await filesEnv().reload();
  } catch (error) {
    console.error("[files] reload failed", error);
  }
}

// ---------------------------------------------------------------------------
// The trash view's list

export interface TrashState {
  open: boolean;
  items: TrashEntry[] | null;
}

let trashGeneration = 0;

export const TrashStore = Object.assign(createStore<TrashState>(() => ({ open: false, items: null })), {
  show(backend: Pick<Backend, "trashList">): Promise<void> {
    TrashStore.setState({ open: true });
    return TrashStore.refresh(backend);
  },
  hide(): void {
    trashGeneration += 1;
    TrashStore.setState({ open: false });
  },
  reset(): void {
    trashGeneration += 1;
    TrashStore.setState({ open: false, items: null });
  },
  async refresh(backend: Pick<Backend, "trashList">): Promise<void> {
    if (!TrashStore.getState().open) return;
    const generation = ++trashGeneration;
    try {
      const { items } = await backend.trashList();
      if (generation === trashGeneration) TrashStore.setState({ items });
    } catch (error) {
      if (generation !== trashGeneration) return;
      console.error("[trash] trashList failed", error);
      TrashStore.setState({ items: TrashStore.getState().items ?? [] });
      filesEnv().toast(filesEnv().text("trash.loadFailed"));
    }
  },
});

// ---------------------------------------------------------------------------
// Deleting: the steps shared by trash, fragment trash and the blank-note discard

/**
 * Deletes what lies at `path` through the queue once every autosave under it was
 * saved. Timers under the path are suspended first, so nothing re-creates the note
 * between the flush and the delete; they resume when the delete did not happen.
 * Answers the command's result, or throws (text still unsaved, or the command failed).
 */
async function deleteUnder<T>(path: string, command: () => Promise<T>, gone: (result: T) => boolean): Promise<T> {
  await flushAutosavesUnder(path);
  const suspended = suspendAutosavesUnder(path);
  try {
    const result = await enqueueMutation(async () => {
      // A failed flush, or typing since, leaves text that exists nowhere else.
      if (hasUnsavedUnder(path)) throw new UnsavedTextError(`unsaved text under ${path}`);
      const answer = await command();
      if (gone(answer)) abandonAutosavesUnder(path);
      return answer;
    });
    if (!gone(result)) resumeAutosaves(suspended);
    return result;
  } catch (error) {
    resumeAutosaves(suspended);
    throw error;
  }
}

// ---------------------------------------------------------------------------
// Leaving a blank note

const spared = new Set<string>();

/** The note being deleted is not also discarded when its page goes. */
export function spareFromDiscard(path: string): void {
  spared.add(path);
}

export const isBlankText = (text: string) => text.replace(/[\s\uFEFF]/g, "") === "";

/**
 * Removes a note the user left blank, unless it was spared, is in Inbox, or is the
 * last listed note outside Inbox. Answers whether it was removed.
 */
export async function discardIfBlank(backend: Pick<Backend, "noteDiscardEmpty">, path: string, text: string): Promise<boolean> {
  if (spared.delete(path)) return false;
  if (!isBlankText(text) || isInboxPath(path)) return false;
  const listed = filesEnv().listedNotes() ?? [];
  if (!listed.includes(path) || !listed.some((other) => other !== path && !isInboxPath(other))) return false;
  try {
    const { removed } = await deleteUnder(path, () => backend.noteDiscardEmpty({ path }), (answer) => answer.removed);
    if (removed) await reload();
    return removed;
  } catch (error) {
    console.error("[notes] discard failed", error);
    return false;
  }
}

/** For tests. */
export function resetDiscardSpares(): void {
  spared.clear();
}

// ---------------------------------------------------------------------------

export type FileBackend = Pick<
  Backend,
  | "noteCreate" | "noteRename" | "noteSetTitle" | "noteMove" | "noteTrash" | "noteDiscardEmpty" | "trashRestore"
  | "trashList" | "trashPurge" | "trashEmpty" | "folderCreate" | "folderRename" | "folderMove" | "folderTrash"
  | "statePin"
>;

export function FileOperations(backend: FileBackend) {
  const env = filesEnv;

  /** Flush under the old path, run the command in the queue, re-key inside the same step, reload. */
  async function pathChange(
    from: string,
    failKey: string,
    command: () => Promise<{ path: string }>,
    guard?: () => boolean,
  ): Promise<string | null> {
    await flushAutosavesUnder(from);
    let ran = false;
    const to = await runWithFailureToast(failKey, () => enqueueMutation(async () => {
      if (guard && !guard()) return from;
      ran = true;
      const { path } = await command();
      rekeyAutosavesUnder(from, path);
      return path;
    }));
    if (to !== null && ran) await reload();
    return to;
  }

  async function restore(id: string, open: boolean): Promise<string | null> {
    const restored = await runWithFailureToast("note.restoreFailed", () =>
      enqueueMutation(() => backend.trashRestore({ id })));
    if (restored === null) return null;
    await reload();
    void TrashStore.refresh(backend);
    if (open) env().openNote(restored.path);
    return restored.path;
  }

  async function trashItem(path: string, kind: "note" | "folder"): Promise<boolean> {
    const open = env().viewedNotePath();
    const holdsOpen = open !== null && isUnder(open, path);
    if (holdsOpen) {
      spareFromDiscard(open);
      env().leaveNote();
    }
    const id = await runWithFailureToast(kind === "note" ? "note.deleteFailed" : "folder.deleteFailed", async () => {
      const { id } = await deleteUnder(
        path,
        () => (kind === "note" ? backend.noteTrash({ path }) : backend.folderTrash({ path })),
        () => true,
      );
      return id;
    });
    if (id === null) {
      if (holdsOpen) env().showNote(open);
      return false;
    }
    // The page of a deleted note asks for no discard; a later note of that name must not be spared.
    if (holdsOpen) spared.delete(open);
    await reload();
    if (holdsOpen) await env().openNewestNote(path);
    const reopen = holdsOpen && kind === "note";
    showResultToast(env().text("trash.deleted"), () => void restore(id, reopen));
    return true;
  }

  const operations = {
    async create(dir: string, content: string, language: ShortLanguage) {
      const stem = env().stemFromContent(content, language);
      const created = await runWithFailureToast("note.createFailed", () =>
        enqueueMutation(() => backend.noteCreate({ dir, stem, content })));
      if (created !== null) await reload();
      return created;
    },

    rename(path: string, stem: string, guard?: () => boolean) {
      return pathChange(path, "note.renameFailed", () => backend.noteRename({ path, stem }), guard);
    },

    setTitle(path: string, title: string, language: ShortLanguage) {
      return pathChange(path, "note.renameFailed", () =>
        backend.noteSetTitle({ path, line: titleLine(title), stem: env().stemFromTitle(title, language) }));
    },

    /**
     * Keeps the disk version beside the note. `path` may be a function: the note's
     * path is read when the queued step runs, so a rename queued first is followed.
     * Errors go to the caller (the autosave retries).
     */
    async conflictCopy(path: string | (() => string), content: string): Promise<string> {
      const created = await enqueueMutation(() => createConflictNote(backend, typeof path === "function" ? path() : path, content));
      await announceConflictCopy(created.path);
      return created.path;
    },

    async move(path: string, dir: string): Promise<string | null> {
      const oldDir = parentOf(path);
      const moved = await pathChange(path, "note.moveFailed", () => backend.noteMove({ path, dir }));
      if (moved === null || moved === path) return moved;
      const undo = () => void pathChange(moved, "note.moveFailed", () => backend.noteMove({ path: moved, dir: oldDir }));
      const go = env().currentNotePath() === moved ? null : () => env().openNote(moved);
      showResultToast(env().text("where.moved", { title: stemOf(moved), place: placeName(dir) }), undo, go);
      return moved;
    },

    async moveFolder(path: string, toDir: string): Promise<string | null> {
      const oldParent = parentOf(path);
      const moved = await pathChange(path, "folder.moveFailed", () => backend.folderMove({ path, toDir }));
      if (moved === null || moved === path) return moved;
      const undo = () =>
        void pathChange(moved, "folder.moveFailed", () => backend.folderMove({ path: moved, toDir: oldParent }));
      showResultToast(env().text("where.moved", { title: fileNameOf(moved), place: placeName(toDir) }), undo);
      return moved;
    },

    renameFolder(path: string, name: string) {
      return pathChange(path, "folder.renameFailed", () => backend.folderRename({ path, name }));
    },

    async newFolder(dir: string): Promise<string | null> {
      const created = await runWithFailureToast("folder.createFailed", () =>
        enqueueMutation(() => backend.folderCreate({ dir, name: env().text("folder.untitled") })));
      if (created === null) return null;
      await reload();
      return created.path;
    },

    trash: (path: string) => trashItem(path, "note"),
    trashFolder: (path: string) => trashItem(path, "folder"),

    async trashFragment(path: string, undo: () => void): Promise<{ id: string; toast: number } | null> {
      const id = await runWithFailureToast("note.deleteFailed", async () =>
        (await deleteUnder(path, () => backend.noteTrash({ path }), () => true)).id);
      if (id === null) return null;
      await reload();
      return { id, toast: showResultToast(env().text("capture.inserted"), undo) };
    },

    restore,
    restoreFromTrash: (id: string) => restore(id, false),
    restoreFragment: (id: string) => restore(id, false),

    async purge(id: string): Promise<boolean> {
      const done = await runWithFailureToast("trash.purgeFailed", async () => {
        await enqueueMutation(() => backend.trashPurge({ id }));
        return true;
      });
      void TrashStore.refresh(backend);
      return done === true;
    },

    async emptyTrash(): Promise<boolean> {
      const done = await runWithFailureToast("trash.emptyFailed", async () => {
        await enqueueMutation(() => backend.trashEmpty());
        return true;
      });
      void TrashStore.refresh(backend);
      return done === true;
    },

    /** Pins go straight to the native side: they touch no note file. */
    async pin(path: string, pinned: boolean): Promise<boolean> {
      const done = await runWithFailureToast(pinned ? "note.pinFailed" : "note.unpinFailed", async () => {
        await backend.statePin({ path, pinned });
        return true;
      });
      if (done === null) return false;
      await reload();
      return true;
    },
  };
  return operations;
}

export type FileOperationsApi = ReturnType<typeof FileOperations>;
