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

/**
 * Makes `next` the opener. The function returned takes it back only while it is still the one registered: a note
 * page leaving with its exit animation unmounts after the page that replaced it has registered its own.
 */
export function setExportOpener(next: ExportOpener | null): () => void {
  opener = next;
  notify();
  return () => {
    if (opener !== next) return;
    opener = null;
    notify();
  };
}

function notify(): void {
  for (const listener of listeners) listener();
}

export function exportOpener(): ExportOpener | null {
  return opener;
}

export function onExportOpenerChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
