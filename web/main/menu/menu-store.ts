// The one pop-up menu of the main window: table grips, sidebar rows, sorting
// and the output menu all open their lists here.
import { createStore } from "../../shared/store/store.ts";

export interface MenuItem {
  label: string;
  run?: () => void;
  disabled?: boolean;
  /** true or false makes the item a radio item with a check column. */
  checked?: boolean;
  shortcut?: string | null;
  /** Choosing the item shows this list in place of the current one. */
  items?: MenuItem[];
  depth?: number;
}

export interface OpenMenu {
  x: number;
  y: number;
  items: MenuItem[];
  label: string;
  /** Gets the focus back when the menu closes. */
  back: HTMLElement | null;
}

export interface MenuState {
  open: OpenMenu | null;
  /** The menu that the latest outside press closed, with that press, so its opener can ignore the same press. */
  closedByPress: { menu: OpenMenu; event: Event } | null;
}

export const MenuStore = createStore<MenuState>(() => ({ open: null, closedByPress: null }));

/** Answers the opened menu, which stays its identity until it closes or is replaced. */
export function showMenu(x: number, y: number, items: MenuItem[], label: string, back: HTMLElement | null = null): OpenMenu {
  const menu: OpenMenu = { x, y, items, label, back };
  MenuStore.setState({ open: menu });
  return menu;
}

/** Below the anchor (4 px down), aligned with its left edge; the focus returns to the anchor. */
export function showMenuAt(anchor: HTMLElement, items: MenuItem[], label: string): OpenMenu {
  const box = anchor.getBoundingClientRect();
  return showMenu(box.left, box.bottom + 4, items, label, anchor);
}

export function closeMenu(): void {
  if (MenuStore.getState().open) MenuStore.setState({ open: null });
}

/** Whether `event` is the press that just closed `menu` from outside. */
export function pressClosed(menu: OpenMenu | null, event: Event): boolean {
  const closed = MenuStore.getState().closedByPress;
  return menu !== null && closed !== null && closed.menu === menu && closed.event === event;
}
