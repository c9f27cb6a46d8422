// A new note the user left empty does not survive closing, quitting or
// relaunching: the note on screen (or behind the settings) is discarded when its
// text is blank and another note outside Inbox remains to be shown.
import type { Backend } from "../../shared/backend/backend.ts";
import { loadBackend } from "../../shared/backend/index.ts";
import { listAutosaves, noteKey } from "../autosave/autosave.ts";
import { discardIfBlank, isBlankText } from "../files/file-operations.ts";
import { currentNotePath, showNote } from "../ground/navigation.ts";
import { lastCreatedNote, newestNote, noteCreationSettled } from "./startup.ts";

function currentText(path: string): string | null {
  const autosave = listAutosaves().find((candidate) => candidate.key === noteKey(path));
  if (!autosave) return null;
  try {
    return autosave.local;
  } catch {
    return autosave.lastText;
  }
}

/** Answers whether the note was removed; the newest other note is then shown. */
export async function discardCurrentIfBlank(backend?: Pick<Backend, "noteDiscardEmpty">): Promise<boolean> {
  await noteCreationSettled();
  const path = currentNotePath();
  if (path === null) return false;
  // A new note not yet opened by its page holds nothing typed; the host still checks the file is blank.
  const text = currentText(path) ?? (path === lastCreatedNote() ? "" : null);
  if (text === null || !isBlankText(text)) return false;
  const newest = newestNote(path);
  if (newest === null) return false;
  const removed = await discardIfBlank(backend ?? await loadBackend(), path, text);
  if (removed) showNote(newest);
  return removed;
}
