// The file operations' view of the main window: its listing, navigation, toasts
// and texts.
import { LocaleStore, translateNow, type MessageKey } from "../../shared/i18n/translate.ts";
import { languageOf, stemFromContent, stemFromTitle } from "../../shared/notes/stems.ts";
import type { Backend } from "../../shared/backend/backend.ts";
import { currentNotePath, followNote, leaveNote, NavigationStore, openNote, showNote } from "../ground/navigation.ts";
import { reloadWorkspace, WorkspaceStore } from "../ground/workspace-store.ts";
import { setFilesEnv } from "../files/env.ts";
import { showResultToast, showToast } from "../status/toasts.ts";
import { openNewestNote } from "./startup.ts";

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
