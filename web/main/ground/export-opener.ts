// The export dialog registers how it opens; the note actions ask for it. Until a dialog is registered, exporting a
// note is not offered at all (no key, no menu item, no palette row).

/** The note an export starts from: its whole text, its folder ("" at the top) and its file name without ".md". */
export interface ExportSource {
  markdown: string;
  baseDir: string;
  title: string;
}

/** Read when the dialog needs the note: it flushes the note's autosave first. */
export type ExportSourceGetter = () => Promise<ExportSource>;

export type ExportOpener = (source: ExportSourceGetter) => void;

let opener: ExportOpener | null = null;
const listeners = new Set<() => void>();

export function setExportOpener(next: ExportOpener | null): void {
  opener = next;
  for (const listener of listeners) listener();
}

export function exportOpener(): ExportOpener | null {
  return opener;
}

export function onExportOpenerChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
