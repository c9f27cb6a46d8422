// Renaming a note from the sidebar: the open note's page writes the title into its
// own title line (keeping the caret and undo history); any other note is retitled
// on disk.
import { loadBackend } from "../../shared/backend/index.ts";
import { LocaleStore, shortLanguage } from "../../shared/i18n/translate.ts";
import { titleLine } from "../../shared/markdown/index.ts";
import { stemFromTitle } from "../../shared/notes/stems.ts";
import { pathChangeFor } from "./library-changes.ts";

export interface TitleBridge {
  path(): string | null;
  set(title: string): void;
}

let bridge: TitleBridge | null = null;

export function registerTitleBridge(next: TitleBridge): () => void {
  bridge = next;
  return () => {
    if (bridge === next) bridge = null;
  };
}

export function setNoteTitle(path: string, title: string): void {
  if (bridge !== null && bridge.path() === path) {
    bridge.set(title);
    return;
  }
  void setTitle(path, title);
}

async function setTitle(path: string, title: string): Promise<string | null> {
  const backend = await loadBackend();
  const language = shortLanguage(LocaleStore.getState().locale);
  return pathChangeFor(backend, "note.renameFailed", path,
    () => backend.noteSetTitle({ path, line: titleLine(title), stem: stemFromTitle(title, language) }));
}
