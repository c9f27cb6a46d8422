// The one pop-up of the main window: table grips, sidebar rows, sorting
// and the output button all open their lists here.
import { createStore } from "../../shared/store/store.ts";

export interface PopupItem {
  label: string;
  run?: () => void;
  disabled?: boolean;
  /** true or false makes the item a radio item with a check column. */
  checked?: boolean;
  shortcut?: string | null;
  /** Choosing the item shows this list in place of the current one. */
  items?: PopupItem[];
  depth?: number;
}

export interface OpenPopup {
  x: number;
  y: number;
  items: PopupItem[];
  label: string;
  /** Gets the focus back when the pop-up closes. */
  back: HTMLElement | null;
}

export interface PopupState {
  open: OpenPopup | null;
  /** The pop-up that the latest outside press closed, with that press, so its opener can ignore the same press. */
  closedByPress: { popup: OpenPopup; event: Event } | null;
}

export const PopupStore = createStore<PopupState>(() => ({ open: null, closedByPress: null }));

/** Answers the opened pop-up, which stays its identity until it closes or is replaced. */
export function showPopup(x: number, y: number, items: PopupItem[], label: string, back: HTMLElement | null = null): OpenPopup {
  const popup: OpenPopup = { x, y, items, label, back };
  PopupStore.setState({ open: popup });
  return popup;
}

/** Below the anchor (4 px down), aligned with its left edge; the focus returns to the anchor. */
export function showPopupAt(anchor: HTMLElement, items: PopupItem[], label: string): OpenPopup {
  const box = anchor.getBoundingClientRect();
  return showPopup(box.left, box.bottom + 4, items, label, anchor);
}

export function closePopup(): void {
  if (PopupStore.getState().open) PopupStore.setState({ open: null });
}

/** Whether `event` is the press that just closed `popup` from outside. */
export function pressClosed(popup: OpenPopup | null, event: Event): boolean {
  const closed = PopupStore.getState().closedByPress;
  return popup !== null && closed !== null && closed.popup === popup && closed.event === event;
}
