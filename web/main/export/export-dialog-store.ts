// Whether the export dialog is open and the note it exports, and the format
// the last export ran with (kept while the page stays loaded).
import { createStore } from "../../shared/store/store.ts";
import type { ExportSourceGetter } from "../ground/export-opener.ts";
import { holdKeyboard } from "../ground/keyboard-hold.ts";
import type { ExportFormat } from "./export-html.ts";

interface ExportDialogState {
  open: boolean;
  source: ExportSourceGetter | null;
  show(source: ExportSourceGetter): void;
  hide(): void;
}

export const ExportDialogStore = createStore<ExportDialogState>((set) => ({
  open: false,
  source: null,
  show(source) {
    // Keys typed while the dialog opens are handed to it, not lost.
    holdKeyboard("text");
    set({ open: true, source });
  },
  hide() {
    set({ open: false, source: null });
  },
}));

let lastFormat: ExportFormat = "pdf";

export function lastExportFormat(): ExportFormat {
  return lastFormat;
}

export function rememberExportFormat(format: ExportFormat): void {
  lastFormat = format;
}
