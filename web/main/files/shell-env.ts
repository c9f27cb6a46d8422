// The file operations' view of the main window: its listing, navigation, toasts
// and texts.
import { LocaleStore, translateNow, type MessageKey } from "../../shared/i18n/translate.ts";
import { languageOf, stemFromContent, stemFromTitle } from "../../shared/notes/stems.ts";
import type { Backend } from "../../shared/backend/backend.ts";
import { loadBackend } from "../../shared/backend/index.ts";
import { currentNotePath, followNote, leaveNote, NavigationStore, openNote, showNote } from "../nav/navigation.ts";
import { openNewestNote } from "../shell/startup.ts";
import { reloadWorkspace, WorkspaceStore } from "../shell/workspace-store.ts";
import { showResultToast, showToast } from "../status/toasts.ts";
import { setFilesEnv } from "./env.ts";
import { FileOperations, type FileOperationsApi } from "./file-operations.ts";

export function installFilesEnv(backend: Backend): void {
  setFilesEnv({
    reload: () => reloadWorkspace(backend),
    viewedNotePath: () => {
      const nav = NavigationStore.getState();
      return nav.view === "note" ? nav.notePath : null;
    },
    currentNotePath: () => currentNotePath(),
    followNote,
    leaveNote,
    showNote: (path) => showNote(path),
    openNote: (path) => openNote(path),
    openNewestNote: (exclude) => openNewestNote(exclude, backend),
    listedNotes: () => WorkspaceStore.getState().tree?.notes.map((note) => note.path) ?? null,
    text: (key, args) => translateNow(key as MessageKey, args),
    language: () => languageOf(LocaleStore.getState().locale),
    toast: (message) => {
      showToast({ message });
    },
    resultToast: (message, undo, go) => showResultToast(message, undo, go),
    stemFromContent,
    stemFromTitle,
  });
}

let windowOperations: Promise<FileOperationsApi> | null = null;

/**
 * The window's file operations on its backend, for views that act on the library
 * (the sidebar, the trash list). They share the one queue, re-keying and suspension
 * rules with the note page, whose model builds its own on the same backend.
 */
export function fileOperationsNow(): Promise<FileOperationsApi> {
  windowOperations ??= loadBackend().then((backend) => FileOperations(backend));
  return windowOperations;
}
