// The autosaves of the notes at or below a path: flushed before the path changes,
// re-keyed when it changed, suspended while it is being deleted and abandoned once
// it is gone.
import { type Autosave, listAutosaves, noteKey, pathOfKey } from "../autosave/autosave.ts";
import { NoteDraftStore, pageStorage } from "../autosave/drafts.ts";
import { isUnder } from "../../shared/paths.ts";
import { filesEnv } from "./env.ts";

export function autosavesUnder(path: string): Autosave[] {
  return listAutosaves().filter((autosave) => {
    const notePath = pathOfKey(autosave.key);
    return notePath !== null && isUnder(notePath, path);
  });
}

export async function flushAutosavesUnder(path: string): Promise<void> {
  await Promise.allSettled(autosavesUnder(path).map((autosave) => autosave.flush()));
}

/** Every autosave under `from` takes the same relative path under `to`; the open note follows. */
export function rekeyAutosavesUnder(from: string, to: string): void {
  if (from === to) return;
  for (const autosave of autosavesUnder(from)) {
    const notePath = pathOfKey(autosave.key)!;
    autosave.rekey(noteKey(to + notePath.slice(from.length)));
  }
  const open = filesEnv().currentNotePath();
  if (open !== null && isUnder(open, from)) filesEnv().followNote(open, to + open.slice(from.length));
}

/**
 * Before a trash or discard is queued: no debounce or retry may fire in between and
 * re-create the note; the save adapter does not re-create for a closing autosave.
 */
export function suspendAutosavesUnder(path: string): Autosave[] {
  const suspended = autosavesUnder(path);
  for (const autosave of suspended) autosave.suspend();
  return suspended;
}

export function resumeAutosaves(autosaves: readonly Autosave[]): void {
  for (const autosave of autosaves) autosave.resume();
}

/** Unsaved text under `path`, which a trash must not take away. */
export function hasUnsavedUnder(path: string): boolean {
  return autosavesUnder(path).some((autosave) => autosave.isDirty);
}

/**
 * The notes under `path` are gone: their autosaves stop and every draft under the
 * path goes too, so a later note of the same name never opens with the old text.
 */
export function abandonAutosavesUnder(path: string, storage: Storage | null = pageStorage()): void {
  for (const autosave of autosavesUnder(path)) autosave.abandon();
  NoteDraftStore.removeUnder(storage, path);
}
