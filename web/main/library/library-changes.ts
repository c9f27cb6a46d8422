// The sidebar's changes to the library: each runs through the one mutation queue,
// reloads the listing and reports its result as a toast. Saves still pending are
// flushed first, so a note is never moved or deleted under a save still on its way.
import type { Backend } from "../../shared/backend/backend.ts";
import { translateNow } from "../../shared/i18n/translate.ts";
import type { MessageKey } from "../../shared/i18n/en.ts";
import { flushAllAutosaves } from "../files/flush.ts";
import { enqueueMutation } from "../files/queue.ts";
import { currentNotePath, followNote, leaveNote, NavigationStore, openNote, showNote } from "../nav/navigation.ts";
import { openNewestNote } from "../shell/startup.ts";
import { reloadWorkspace } from "../shell/workspace-store.ts";
import { showResultToast, showToast } from "../status/toasts.ts";
import { refreshTrash } from "./sidebar-stores.ts";
import { parentOf } from "./tree-rules.ts";

const isUnder = (path: string, root: string) => path === root || path.startsWith(`${root}/`);
const fileStem = (path: string) => path.slice(path.lastIndexOf("/") + 1).replace(/\.md$/i, "");
const lastSegment = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export function placeName(dir: string): string {
  if (dir === "") return translateNow("place.root");
  if (dir === "Inbox") return translateNow("capture.title");
  return dir;
}

export async function runWithFailureToast<T>(key: MessageKey, step: () => Promise<T>): Promise<T | null> {
  try {
    return await step();
  } catch (error) {
    console.error(`[files] ${key}`, error);
    showToast({ message: translateNow(key) });
    return null;
  }
}

/** The open note (or the one behind the settings page) follows its file when its path changes. */
function carryOpenNote(from: string, to: string): void {
  const state = NavigationStore.getState();
  for (const path of [state.notePath, state.back?.notePath]) {
    if (path && isUnder(path, from)) followNote(path, to + path.slice(from.length));
  }
}

export async function pathChangeFor(
  backend: Backend, key: MessageKey, from: string, command: () => Promise<{ path: string }>,
): Promise<string | null> {
  await flushAllAutosaves();
  const answer = await runWithFailureToast(key, () => enqueueMutation(command));
  if (answer === null) return null;
  carryOpenNote(from, answer.path);
  await reloadWorkspace(backend);
  return answer.path;
}

export async function moveNote(backend: Backend, path: string, dir: string): Promise<string | null> {
  const moved = await pathChangeFor(backend, "note.moveFailed", path, () => backend.noteMove({ path, dir }));
  if (moved === null || moved === path) return moved;
  const back = parentOf(path);
  const undo = () => {
    void pathChangeFor(backend, "note.moveFailed", moved, () => backend.noteMove({ path: moved, dir: back }));
  };
  const go = currentNotePath() === moved ? null : () => openNote(moved);
  showResultToast(translateNow("where.moved", { title: fileStem(moved), place: placeName(dir) }), undo, go);
  return moved;
}

export async function moveFolder(backend: Backend, path: string, toDir: string): Promise<string | null> {
  const moved = await pathChangeFor(backend, "folder.moveFailed", path, () => backend.folderMove({ path, toDir }));
  if (moved === null || moved === path) return moved;
  const back = parentOf(path);
  const undo = () => {
    void pathChangeFor(backend, "folder.moveFailed", moved, () => backend.folderMove({ path: moved, toDir: back }));
  };
  showResultToast(translateNow("where.moved", { title: lastSegment(moved), place: placeName(toDir) }), undo);
  return moved;
}

export function renameFolder(backend: Backend, path: string, name: string): Promise<string | null> {
  return pathChangeFor(backend, "folder.renameFailed", path, () => backend.folderRename({ path, name }));
}

export async function newFolder(backend: Backend, dir: string): Promise<string | null> {
  const name = translateNow("folder.untitled");
  const created = await runWithFailureToast("folder.createFailed", () => enqueueMutation(() => backend.folderCreate({ dir, name })));
  if (created === null) return null;
  await reloadWorkspace(backend);
  return created.path;
}

export async function pinNote(backend: Backend, path: string, pinned: boolean): Promise<boolean> {
  const done = await runWithFailureToast(pinned ? "note.pinFailed" : "note.unpinFailed", () => backend.statePin({ path, pinned }));
  if (done === null) return false;
  await reloadWorkspace(backend);
  return true;
}

export async function restore(backend: Backend, id: string, open: boolean): Promise<string | null> {
  const restored = await runWithFailureToast("note.restoreFailed", () => enqueueMutation(() => backend.trashRestore({ id })));
  if (restored === null) return null;
  await reloadWorkspace(backend);
  void refreshTrash(backend);
  if (open) showNote(restored.path);
  return restored.path;
}

async function trashItem(backend: Backend, kind: "note" | "folder", path: string): Promise<boolean> {
  const open = currentNotePath();
  const wasOpen = open !== null && NavigationStore.getState().view === "note" && isUnder(open, path);
  // The page leaves first, so its last save lands before the file goes.
  if (wasOpen) leaveNote();
  await flushAllAutosaves();
  const key: MessageKey = kind === "note" ? "note.deleteFailed" : "folder.deleteFailed";
  const removed = await runWithFailureToast(key, () =>
    enqueueMutation(() => (kind === "note" ? backend.noteTrash({ path }) : backend.folderTrash({ path }))));
  if (removed === null) {
    if (wasOpen) showNote(open);
    return false;
  }
  await reloadWorkspace(backend);
  if (wasOpen) await openNewestNote(open, backend);
  showResultToast(translateNow("trash.deleted"), () => void restore(backend, removed.id, wasOpen && kind === "note"));
  return true;
}

export const trashNote = (backend: Backend, path: string) => trashItem(backend, "note", path);
export const trashFolder = (backend: Backend, path: string) => trashItem(backend, "folder", path);

export async function purge(backend: Backend, id: string): Promise<boolean> {
  const done = await runWithFailureToast("trash.purgeFailed", () => enqueueMutation(() => backend.trashPurge({ id })));
  void refreshTrash(backend);
  return done !== null;
}

export async function emptyTrash(backend: Backend): Promise<boolean> {
  const done = await runWithFailureToast("trash.emptyFailed", () => enqueueMutation(() => backend.trashEmpty()));
  void refreshTrash(backend);
  return done !== null;
}
