// Whether the export dialog is open and the note it exports, and the format
// the last export ran with (kept while the page stays loaded).
import { createStore } from "../../shared/store/store.ts";
import type { ExportSourceGetter } from "../ground/export-opener.ts";
import { holdKeyboard } from "../ground/keyboard-hold.ts";
import type { ExportFormat } from "./export-html.ts";

interface ExportDialogState {
  open: boolean;
  source: ExportSourceGetter | null;
  /** The page's dialog that opened it: while one note page leaves and the next enters, both render one. */
  owner: symbol | null;
  show(source: ExportSourceGetter, owner?: symbol): void;
  /** With an owner, only the dialog that owner opened closes. */
  hide(owner?: symbol): void;
}

export const ExportDialogStore = createStore<ExportDialogState>((set) => ({
  open: false,
  source: null,
  owner: null,
  show(source, owner) {
    // Keys typed while the dialog opens are handed to it, not lost.
    holdKeyboard("text");
    set({ open: true, source, owner: owner ?? null });
  },
  hide(owner) {
    if (owner !== undefined && ExportDialogStore.getState().owner !== owner) return;
    set({ open: false, source: null, owner: null });
  },
}));

let lastFormat: ExportFormat = "pdf";

export function lastExportFormat(): ExportFormat {
  return lastFormat;
}

export function rememberExportFormat(format: ExportFormat): void {
  lastFormat = format;
}
