// The find bar's window-wide state: whether it is open, the text in its field
// (kept while it is closed, so reopening shows the last search) and a counter
// that asks the field to take the focus again.
import { createStore } from "../../shared/store/store.ts";
import { holdKeyboard } from "../ground/keyboard-hold.ts";

export interface FindStoreState {
  open: boolean;
  query: string;
  focusTick: number;
}

export const FindStore = createStore<FindStoreState>(() => ({ open: false, query: "", focusTick: 0 }));

/** Opens the bar, with `text` as its query when given; keys typed until the field has the focus are kept. */
export function showFind(text?: string): void {
  holdKeyboard("text");
  FindStore.setState((state) => ({ open: true, query: text ?? state.query, focusTick: state.focusTick + 1 }));
}

export function hideFind(): void {
  if (FindStore.getState().open) FindStore.setState({ open: false });
}

export function setFindText(query: string): void {
  FindStore.setState({ query });
}

/** The first line of a text selection, cut to 200 UTF-16 units without splitting a surrogate pair; null when blank. */
export function startingQuery(selected: string): string | null {
  const line = selected.split(/\r\n|\r|\n/, 1)[0] ?? "";
  let end = Math.min(line.length, 200);
  const last = line.charCodeAt(end - 1);
  if (end < line.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
  const text = line.slice(0, end);
  return text.trim() === "" ? null : text;
}
