// The sidebar's own state: expanded folders, the row being renamed, the row being
// dragged and the pending confirmation; the trash list's showing and hiding.
import type { Backend } from "../../shared/backend/backend.ts";
import { createStore } from "../../shared/store/store.ts";
import { TrashStore } from "../files/file-operations.ts";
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

/** The trash list lives with the file operations, which refresh it after each change. */
export function showTrash(backend: Pick<Backend, "trashList">): Promise<void> {
  return TrashStore.show(backend);
}

/** Closing forgets the list, so the next opening shows it loading rather than stale. */
export function hideTrash(): void {
  TrashStore.reset();
}

export function resetSidebarStores(): void {
  TrashStore.reset();
  ExpandedFolders.setState({ open: new Set() });
  RenameStore.setState({ path: null });
  DragStore.setState({ drag: null, target: null });
  ConfirmStore.setState({ request: null });
}
