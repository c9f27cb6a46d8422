// The library as last listed, and the listeners told when files changed on disk.
import type { Backend } from "../../shared/backend/backend.ts";
import type { TreeListing, WorkspaceState } from "../../shared/backend/records.ts";
import { noteHeading, noteSnippet } from "../../shared/notes/note-text.ts";
import { createStore } from "../../shared/store/store.ts";

export type WorkspaceStatus = "loading" | "ready" | "error";

export interface WorkspaceStoreState {
  status: WorkspaceStatus;
  tree: TreeListing | null;
  pinned: string[];
  targets: Record<string, number>;
}

const initial = (): WorkspaceStoreState => ({ status: "loading", tree: null, pinned: [], targets: {} });

export const WorkspaceStore = createStore<WorkspaceStoreState>(() => initial());

type ListingBackend = Pick<Backend, "workspaceInfo" | "treeList" | "stateGet"> & Pick<Partial<Backend>, "treeListTop">;

const NO_STATE: WorkspaceState = { pinned: [], targets: {} };

/**
 * Listings are numbered: an answer is applied only when no later listing has been
 * applied already, so a slow earlier answer never brings back a stale library.
 */
let requested = 0;
let applied = 0;
/** Whether the tree shown is a first part, until a whole listing replaces it. */
let partShown = false;

function readState(backend: ListingBackend): Promise<WorkspaceState> {
  return backend.stateGet().catch((error: unknown) => {
    console.error("[workspace] stateGet failed", error);
    return NO_STATE;
  });
}

async function list(
  backend: ListingBackend, state: Promise<WorkspaceState> = readState(backend),
): Promise<{ tree: TreeListing; state: WorkspaceState }> {
  const [tree, read] = await Promise.all([backend.treeList(), state]);
  return { tree, state: read };
}

/**
 * The first screen, drawn from the listing's top level while the whole listing is made (at
 * 100,000 notes, seconds). Shown only while no whole listing has been applied; the whole one,
 * asked for once this part has answered, replaces it entirely, so a note written or removed
 * meanwhile is listed as it is on disk. A part that fails or is refused changes nothing.
 */
async function showFirstPart(backend: ListingBackend, number: number, state: Promise<WorkspaceState>): Promise<void> {
  if (!backend.treeListTop) return;
  const part = await backend.treeListTop().catch(() => null);
  if (part === null || applied >= number) return;
  const { pinned, targets } = await state;
  if (applied >= number) return;
  WorkspaceStore.setState({ tree: part, pinned: [...pinned], targets: { ...targets } });
  partShown = true;
}

/** A first listing that failed leaves no part of it shown: the page is as it would be without one. */
function dropPart(): void {
  if (partShown) WorkspaceStore.setState({ tree: null, pinned: [], targets: {} });
  partShown = false;
}

function apply(number: number, tree: TreeListing, state: WorkspaceState, patch: Partial<WorkspaceStoreState> = {}): void {
  if (number <= applied) {
    if (Object.keys(patch).length > 0) WorkspaceStore.setState(patch);
    return;
  }
  applied = number;
  partShown = false;
  WorkspaceStore.setState({ ...patch, tree, pinned: [...state.pinned], targets: { ...state.targets } });
}

/**
 * One listing at a time, and at most one waiting: a listing asked for while one runs
 * is made once that one ends, for every caller who asked meanwhile. A library of
 * 100,000 notes lists in seconds, and focus, the watcher and each file operation ask.
 */
let running: Promise<void> | null = null;
let waiting: Promise<void> | null = null;

/**
 * The first listing: makes sure the Inbox exists, then lists. Never rejects. `ready` runs
 * in the same step that applies the listing, before the page draws it: what it shows
 * from the listing (the newest note) is drawn with it, not one frame later.
 */
export function loadWorkspace(backend: ListingBackend, ready?: () => void): Promise<void> {
  const number = ++requested;
  const loading: Promise<void> = (async () => {
    try {
      await backend.workspaceInfo();
      const reading = readState(backend);
      await showFirstPart(backend, number, reading);
      const { tree, state } = await list(backend, reading);
      apply(number, tree, state, { status: "ready" });
      ready?.();
    } catch (error) {
      console.error("[workspace] load failed", error);
      dropPart();
      WorkspaceStore.setState({ status: "error" });
    }
  })().finally(() => {
    if (running === loading) running = null;
  });
  // A reload asked for meanwhile waits for this listing rather than running beside it.
  if (running === null) running = loading;
  return loading;
}

async function relist(backend: ListingBackend): Promise<void> {
  const number = ++requested;
  try {
    const { tree, state } = await list(backend);
    apply(number, tree, state);
  } catch (error) {
    console.error("[workspace] reload failed", error);
  }
}

/** Lists again, starting after the call; the status stays as it is. Never rejects. */
export function reloadWorkspace(backend: ListingBackend): Promise<void> {
  if (running === null) {
    const started: Promise<void> = relist(backend).finally(() => {
      if (running === started) running = null;
    });
    running = started;
    return started;
  }
  if (waiting === null) {
    const queued: Promise<void> = running.then(() => {
      if (waiting === queued) waiting = null;
      return reloadWorkspace(backend);
    });
    waiting = queued;
  }
  return waiting;
}

/** After a save: the listed entry shows the new title and snippet before the next listing. */
export function patchNote(path: string, content: string, mtime: number): void {
  const { tree } = WorkspaceStore.getState();
  if (!tree || !tree.notes.some((note) => note.path === path)) return;
  const size = new TextEncoder().encode(content).length;
  const notes = tree.notes.map((note) => note.path === path
    ? { ...note, heading: noteHeading(content), snippet: noteSnippet(content), size, mtime }
    : note);
  WorkspaceStore.setState({ tree: { ...tree, notes } });
}

export function resetWorkspace(): void {
  partShown = false;
  requested = 0;
  applied = 0;
  running = null;
  waiting = null;
  WorkspaceStore.setState(initial());
}

// ---------------------------------------------------------------------------
// Change listeners

export type WorkspaceChangeListener = (paths: string[]) => void;

const changeListeners = new Set<WorkspaceChangeListener>();

export function addWorkspaceChangeListener(listener: WorkspaceChangeListener): () => void {
  changeListeners.add(listener);
  return () => {
    changeListeners.delete(listener);
  };
}

/** Every listener registered at the moment of the call, even one that removes itself meanwhile. */
export function broadcastWorkspaceChange(paths: string[]): void {
  for (const listener of [...changeListeners]) listener([...paths]);
}
