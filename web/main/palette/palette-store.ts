// Whether the command palette is open. Opening holds the keyboard first, so what
// is typed before the field exists reaches it.
import { createStore } from "../../shared/store/store.ts";
import { holdKeyboard, releaseKeyboard } from "../ground/keyboard-hold.ts";

export const PaletteStore = createStore<{ open: boolean }>(() => ({ open: false }));

export function setPaletteOpen(open: boolean): void {
  if (PaletteStore.getState().open === open) return;
  if (open) holdKeyboard("text");
  else releaseKeyboard();
  PaletteStore.setState({ open });
}

export function togglePalette(): void {
  setPaletteOpen(!PaletteStore.getState().open);
}
