// The note page's save function for its autosave: a stamp-guarded `note_save`
// through the mutation queue, and the re-creation of a note whose file vanished.
import type { Backend } from "../../shared/backend/backend.ts";
import { isBackendError } from "../../shared/backend/errors.ts";
import { splitNotePath } from "../../shared/paths.ts";
import { type Autosave, pathOfKey, type SaveAnswer } from "../autosave/autosave.ts";
import { filesEnv } from "./env.ts";
import { announceConflictCopy } from "./file-operations.ts";
import { keepBesideNotText } from "./not-text.ts";
import { enqueueMutation } from "./queue.ts";
import { rekeyAutosavesUnder } from "./under.ts";

export class NoteGoneError extends Error {
  override readonly name = "NoteGoneError";
}

export type NoteSaveBackend = Pick<Backend, "noteSave" | "noteCreate" | "treeList">;

/**
 * The native side makes missing folders when it creates a note, so a folder that
 * was removed outside would come back for this one note; the note goes to the top
 * instead, as it does when creating in the folder fails with "not_found".
 */
async function folderStillThere(backend: NoteSaveBackend, dir: string): Promise<boolean> {
  if (dir === "") return true;
  try {
    const { folders } = await backend.treeList();
    return folders.some((folder) => folder.path === dir);
  } catch {
    return true;
  }
}

/** Creates the note again where it was, or at the top when its folder is gone too. */
async function recreate(backend: NoteSaveBackend, path: string, content: string) {
  const { dir, stem } = splitNotePath(path);
  if (!(await folderStillThere(backend, dir))) return backend.noteCreate({ dir: "", stem, content });
  try {
    return await backend.noteCreate({ dir, stem, content });
  } catch (error) {
    if (dir === "" || !isBackendError(error, "not_found")) throw error;
    return backend.noteCreate({ dir: "", stem, content });
  }
}

/**
 * The path is read from the autosave's key when the queued step runs, so a save
 * queued behind a rename writes under the new name; a re-created note is re-keyed
 * inside the same step, before any later step can run.
 */
export function noteSaver(backend: NoteSaveBackend) {
  return (content: string, expectedStamp: string, autosave: Autosave): Promise<SaveAnswer> =>
    enqueueMutation(async (): Promise<SaveAnswer> => {
      const path = pathOfKey(autosave.key);
      if (autosave.abandoned || path === null) throw new NoteGoneError(`${autosave.key} is gone`);
      try {
        const answer = await backend.noteSave({ path, content, expectedStamp });
        // Not awaited: the listing's reload must not hold up the queue this step runs in.
        for (const kept of answer.kept ?? []) void announceConflictCopy(kept);
        return answer.status === "ok"
          ? { status: "saved", stored: { content, stamp: answer.stamp } }
          : { status: "conflict", stored: { content: answer.current.content, stamp: answer.current.stamp } };
      } catch (error) {
        if (isBackendError(error, "not_utf8")) return keepBesideNotText(backend, path, content, error);
        // A note being deleted is never brought back by its own pending save.
        if (!isBackendError(error, "not_found") || autosave.abandoned || autosave.closing) throw error;
        const created = await recreate(backend, path, content);
        rekeyAutosavesUnder(path, created.path);
        void filesEnv().reload();
        return { status: "saved", stored: { content, stamp: created.stamp } };
      }
    });
}
