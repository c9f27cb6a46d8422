// The folder row last clicked in the sidebar: where a new note goes.
import { createStore } from "../../shared/store/store.ts";

export const SelectedFolderStore = createStore<{ folder: string | null }>(() => ({ folder: null }));

export function selectFolder(path: string | null): void {
  if (SelectedFolderStore.getState().folder !== path) SelectedFolderStore.setState({ folder: path });
}
