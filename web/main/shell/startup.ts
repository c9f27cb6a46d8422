// What the main window does at start and on outside changes: list the library,
// open the newest note (or a new one), and list again when files change on disk
// or the window regains focus.
import type { Backend } from "../../shared/backend/backend.ts";
import { loadBackend } from "../../shared/backend/index.ts";
import { LocaleStore, shortLanguage, translateNow } from "../../shared/i18n/translate.ts";
import { PLACEHOLDER_STEMS } from "../../shared/notes/stems.ts";
import { parentOf } from "../../shared/paths.ts";
import { loadSettings } from "../../shared/settings/store.ts";
import { isBlankText, liveEditor } from "../editor/current-editor.ts";
import { enqueueMutation } from "../files/queue.ts";
import { hideSidebarFilter } from "../library/filter-store.ts";
import { NavigationStore, renewNote, showNote } from "../ground/navigation.ts";
import { showToast } from "../status/toasts.ts";
import {
  broadcastWorkspaceChange, loadWorkspace, reloadWorkspace, WorkspaceStore,
} from "../ground/workspace-store.ts";

const isInbox = (path: string) => path === "Inbox" || path.startsWith("Inbox/");

/** Plain code-unit order, as the native listing sorts paths. */
const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The newest listed note outside Inbox other than `exclude`; equal times go to the path that sorts first. */
export function newestNote(exclude?: string | null): string | null {
  const notes = WorkspaceStore.getState().tree?.notes ?? [];
  let best: { path: string; mtime: number } | null = null;
  for (const note of notes) {
    if (isInbox(note.path) || note.path === exclude) continue;
    if (!best || note.mtime > best.mtime || (note.mtime === best.mtime && byCodeUnits(note.path, best.path) < 0)) best = note;
  }
  return best?.path ?? null;
}

let creatingNote: Promise<string | null> | null = null;
let createdNote: string | null = null;

/**
 * Settles once no note is being created. A close or quit right after New Note judges the new
 * note once it is shown, rather than the note shown before it, and so does not leave it behind.
 */
export async function noteCreationSettled(): Promise<void> {
  while (creatingNote) await creatingNote;
}

/** The last note this page created: it was made empty, so until a page opens it, it is blank. */
export function lastCreatedNote(): string | null {
  return createdNote;
}

/** Creates a note in `dir` and shows it; a blank note already shown there is shown afresh instead. */
export function createNote(dir: string, backend?: Backend): Promise<string | null> {
  const running = createNoteNow(dir, backend).finally(() => {
    if (creatingNote === running) creatingNote = null;
  });
  creatingNote = running;
  return running;
}

async function createNoteNow(dir: string, backend?: Backend): Promise<string | null> {
  hideSidebarFilter();
  const nav = NavigationStore.getState();
  const shown = nav.view === "note" ? nav.notePath : null;
  const editor = liveEditor();
  if (shown !== null && parentOf(shown) === dir && editor && isBlankText(editor.state.doc.textContent)) {
    renewNote(shown);
    return shown;
  }
  const chosen = backend ?? await loadBackend();
  const stem = PLACEHOLDER_STEMS[shortLanguage(LocaleStore.getState().locale)];
  try {
    const created = await enqueueMutation(() => chosen.noteCreate({ dir, stem, content: "" }));
    createdNote = created.path;
    await reloadWorkspace(chosen);
    showNote(created.path, true);
    return created.path;
  } catch (error) {
    console.error("[files] note.createFailed", error);
    showToast({ message: translateNow("note.createFailed") });
    return null;
  }
}

let creating: Promise<string | null> | null = null;

/** Shows the newest note outside Inbox; with none, creates one, never two for concurrent callers. */
export function openNewestNote(exclude?: string | null, backend?: Backend): Promise<string | null> {
  if (creating) return creating;
  const newest = newestNote(exclude);
  if (newest !== null) {
    showNote(newest, false);
    return Promise.resolve(newest);
  }
  const running = createNote("", backend).finally(() => {
    if (creating === running) creating = null;
  });
  creating = running;
  return running;
}

export interface StartupHooks {
  /** Runs once the settings are loaded (the update check, onboarding). */
  afterSettings?: (loaded: boolean) => void;
}

let listing: (() => void) | null = null;

/**
 * The first listing and the subscriptions to outside changes, made once however
 * often it is called until `stopListing`. The page calls it as soon as its code has
 * run, so the host lists while the page draws its first frame.
 */
export function startListing(backend: Backend): void {
  if (listing) return;
  void loadWorkspace(backend, () => {
    const nav = NavigationStore.getState();
    if (nav.view === "note" && nav.notePath === null) void openNewestNote(null, backend);
  });
  const changed = (paths: string[]) => {
    void reloadWorkspace(backend);
    broadcastWorkspaceChange(paths);
  };
  const unsubscribe = backend.onWorkspaceChange((paths) => changed(Array.isArray(paths) ? paths : []));
  // The window's first focus comes as it is first shown, while the first listing
  // runs: that listing reads the library as it is, and a second one would only
  // repeat it (seconds at 100,000 notes). The watcher's reports are never dropped.
  const onFocus = () => {
    if (WorkspaceStore.getState().status !== "loading") changed([]);
  };
  window.addEventListener("focus", onFocus);
  listing = () => {
    unsubscribe();
    window.removeEventListener("focus", onFocus);
  };
}

export function stopListing(): void {
  listing?.();
  listing = null;
}

/** The start-up loads and subscriptions; answers the remover of the subscriptions. */
export function startWorkspace(backend: Backend, hooks: StartupHooks = {}): () => void {
  void loadSettings(backend).then((loaded) => hooks.afterSettings?.(loaded));
  startListing(backend);
  return stopListing;
}

/** Test seam: forget a creation in flight. */
export function resetStartup(): void {
  creating = null;
  creatingNote = null;
  createdNote = null;
  stopListing();
}
