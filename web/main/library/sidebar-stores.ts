// The sidebar's own state: expanded folders, the row being renamed, the row being
// dragged, the pending confirmation and the trash list.
import type { Backend } from "../../shared/backend/backend.ts";
import type { TrashEntry } from "../../shared/backend/records.ts";
import { translateNow } from "../../shared/i18n/translate.ts";
import { createStore } from "../../shared/store/store.ts";
import { showToast } from "../status/toasts.ts";
import { followPaths, type RowItem, withAncestors } from "./tree-rules.ts";

export const ExpandedFolders = createStore<{ open: ReadonlySet<string> }>(() => ({ open: new Set<string>() }));

export function toggleFolder(path: string): void {
  const open = new Set(ExpandedFolders.getState().open);
  if (!open.delete(path)) open.add(path);
  ExpandedFolders.setState({ open });
}

/** Expands `path` and every folder above it. */
export function expandFolder(path: string): void {
  if (path === "") return;
  const { open } = ExpandedFolders.getState();
  const next = withAncestors(open, path);
  if (next.size !== open.size) ExpandedFolders.setState({ open: next });
}

export function followFolders(from: string, to: string): void {
  ExpandedFolders.setState({ open: followPaths(ExpandedFolders.getState().open, from, to) });
}

export const RenameStore = createStore<{ path: string | null }>(() => ({ path: null }));

export function setRenaming(path: string | null): void {
  RenameStore.setState({ path });
}

export const DragStore = createStore<{ drag: RowItem | null; target: string | null }>(() => ({ drag: null, target: null }));

export type ConfirmRequest = { kind: "purge"; folder: boolean; id: string; name: string } | { kind: "empty" };

export const ConfirmStore = createStore<{ request: ConfirmRequest | null }>(() => ({ request: null }));

export interface TrashState {
  open: boolean;
  items: TrashEntry[] | null;
}

export const TrashStore = createStore<TrashState>(() => ({ open: false, items: null }));

// Each load and each close takes a new number; an answer counts only for the newest.
let generation = 0;

export async function refreshTrash(backend: Pick<Backend, "trashList">): Promise<void> {
  if (!TrashStore.getState().open) return;
  const mine = ++generation;
  try {
    const { items } = await backend.trashList();
    if (mine === generation) TrashStore.setState({ items });
  } catch (error) {
    if (mine !== generation) return;
    console.error("[trash] trashList failed", error);
    TrashStore.setState({ items: TrashStore.getState().items ?? [] });
    showToast({ message: translateNow("trash.loadFailed") });
  }
}

export function showTrash(backend: Pick<Backend, "trashList">): Promise<void> {
  TrashStore.setState({ open: true });
  return refreshTrash(backend);
}

export function hideTrash(): void {
  generation += 1;
  TrashStore.setState({ open: false, items: null });
}

export function resetSidebarStores(): void {
  generation += 1;
  TrashStore.setState({ open: false, items: null });
  ExpandedFolders.setState({ open: new Set() });
  RenameStore.setState({ path: null });
  DragStore.setState({ drag: null, target: null });
  ConfirmStore.setState({ request: null });
}
