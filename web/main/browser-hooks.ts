// What a browser tab adds to window.__quillmere (never loaded in the application):
// the window's stores for reading, and the actions only native menus reach.
import { hasAction, runAction, type ActionSource } from "./ground/actions.ts";
import { NavigationStore, openNote } from "./ground/navigation.ts";
import { flushAllAutosaves, listAutosaves } from "./autosave/autosave.ts";
import { registerCaptureHost } from "./editor/capture-host.ts";
import { LayoutStore } from "./ground/layout.ts";
import { openNewestNote } from "./shell/startup.ts";
import { loadBackend } from "../shared/backend/index.ts";
import { addWorkspaceChangeListener, reloadWorkspace, WorkspaceStore } from "./ground/workspace-store.ts";
import { wordCounts } from "./status/status-items.ts";
import { FindStore } from "./find/find-store.ts";
import { showToast } from "./status/toasts.ts";

export function exposeBrowserHooks(): void {
  window.__quillmere = Object.assign(window.__quillmere ?? {}, {
    runAction: (name: string, source: ActionSource = "menu") => runAction(name, source),
    hasAction,
    navigation: () => NavigationStore.getState(),
    workspace: () => WorkspaceStore.getState(),
    layout: () => LayoutStore.getState(),
    find: () => FindStore.getState(),
    wordCounts,
    openNewestNote: () => openNewestNote(),
    openNote: (path: string) => openNote(path),
    autosaves: () => listAutosaves().map((autosave) => ({ key: autosave.key, dirty: autosave.isDirty, failed: autosave.getFailed() })),
    // Saves now what the debounce would save later, so a test reads the file without waiting.
    flushAutosaves: () => flushAllAutosaves(),
    reloadWorkspace: async () => reloadWorkspace(await loadBackend()),
    addWorkspaceChangeListener,
    showToast,
    registerCaptureHost,
  });
}
