// The sidebar's title filter: open or closed, and the query typed into it.
import { createStore } from "../../shared/store/store.ts";

export interface SidebarFilterState {
  open: boolean;
  query: string;
}

export const SidebarFilterStore = createStore<SidebarFilterState>(() => ({ open: false, query: "" }));

export function showSidebarFilter(): void {
  SidebarFilterStore.setState({ open: true });
}

/** Closes the field and forgets its query. */
export function hideSidebarFilter(): void {
  const { open, query } = SidebarFilterStore.getState();
  if (open || query !== "") SidebarFilterStore.setState({ open: false, query: "" });
}

export function setSidebarQuery(query: string): void {
  SidebarFilterStore.setState({ query });
}
