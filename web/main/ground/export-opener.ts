// The export dialog registers how it opens; the note actions ask for it. Until a dialog is registered, exporting a
// note is not offered at all (no key, no menu item, no palette row).
export type ExportOpener = () => void;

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
