// The actions the shell registers for the life of the page.
import type { Backend } from "../../shared/backend/backend.ts";
import { translateNow, type MessageKey } from "../../shared/i18n/translate.ts";
import { SettingsStore, updateSettings } from "../../shared/settings/store.ts";
import { stepZoom } from "../../shared/settings/zoom.ts";
import { flushAllAutosaves } from "../autosave/autosave.ts";
import { SelectedFolderStore } from "../library/selected-folder.ts";
import { registerAction } from "../ground/actions.ts";
import { holdKeyboard, isKeyboardHeld, releaseKeyboard } from "../ground/keyboard-hold.ts";
import { currentNotePath, NavigationStore } from "../ground/navigation.ts";
import { runPendingUndo, showToast } from "../status/toasts.ts";
import { setPanelOpen, setSidebarOpen, LayoutStore } from "../ground/layout.ts";
import { listenForPastedPictures } from "../editor/paste-picture.ts";
import { requestQuit } from "./quit.ts";
import { parentOf } from "../../shared/paths.ts";
import { createNote } from "./startup.ts";
import { WorkspaceStore } from "../ground/workspace-store.ts";

/** How long keys typed after New Note wait for its editor once the note is made: far above a first draw. */
export const NEW_NOTE_HOLD_MS = 10_000;

const topIfInbox = (dir: string) => (dir === "Inbox" || dir.startsWith("Inbox/") ? "" : dir);

/** The folder a new note goes to: the selected folder while listed, else the shown note's folder, else the top. */
export function newNoteFolder(): string {
  const selected = SelectedFolderStore.getState().folder;
  const tree = WorkspaceStore.getState().tree;
  if (selected !== null && (tree === null || tree.folders.some((folder) => folder.path === selected))) {
    return topIfInbox(selected);
  }
  const shown = currentNotePath();
  return shown === null ? "" : topIfInbox(parentOf(shown));
}

export function setZoom(backend: Pick<Backend, "settingsSet">, value: number): void {
  if (value === SettingsStore.getState().settings.zoom) return;
  void updateSettings(backend, { zoom: value });
}

function withFailureToast(key: MessageKey, area: string, step: () => Promise<unknown>): void {
  step().catch((error: unknown) => {
    console.error(`[${area}] ${key}`, error);
    showToast({ message: translateNow(key) });
  });
}

export function installAppActions(backend: Backend): () => void {
  const zoom = () => SettingsStore.getState().settings.zoom;
  const removers = [
    registerAction("note.new", () => {
      // Keys typed from here on are the new note's: they wait for its editor however long the
      // library takes to make the note (a hold given back meanwhile would type them into the
      // note being left). Made and shown, the note's editor has a limit to claim them.
      if (NavigationStore.getState().view === "note") holdKeyboard("note", window, null);
      else (document.activeElement as HTMLElement | null)?.blur?.();
      window.getSelection()?.removeAllRanges();
      void createNote(newNoteFolder(), backend).then((path) => {
        if (path === null) releaseKeyboard("note");
        else if (isKeyboardHeld("note")) holdKeyboard("note", window, NEW_NOTE_HOLD_MS);
      });
    }),
    registerAction("sidebar.toggle", () => setSidebarOpen(!LayoutStore.getState().sidebarOpen)),
    registerAction("panel.toggle", () => setPanelOpen(!LayoutStore.getState().panelOpen)),
    registerAction("edit.undo", () => {
      runPendingUndo();
    }),
    // Consumed, so the web view's own redo does not act on the page.
    registerAction("edit.redo", () => {}),
    registerAction("app.quit", () => {
      void requestQuit();
    }),
    listenForPastedPictures(),
    registerAction("help.notices", () => withFailureToast("about.noticesFailed", "app", () => backend.revealNotices())),
    registerAction("capture.show", () => withFailureToast("capture.showFailed", "capture", () => backend.captureShow())),
    registerAction("library.exportAll", () => withFailureToast("exportAll.failed", "export", async () => {
      await flushAllAutosaves();
      await backend.exportAll();
    })),
    registerAction("view.typewriter", () => {
      void updateSettings(backend, { typewriter: !SettingsStore.getState().settings.typewriter });
    }),
    registerAction("zoom.in", () => setZoom(backend, stepZoom(zoom(), 1))),
    registerAction("zoom.out", () => setZoom(backend, stepZoom(zoom(), -1))),
    registerAction("zoom.reset", () => setZoom(backend, 100)),
  ];
  return () => {
    for (const remove of removers) remove();
  };
}
