// Saving a capture edited in its card. The card shows what was read; the save goes
// through only when the file still holds exactly that, so an edit never overwrites
// a change made elsewhere since.
import type { Backend } from "../../shared/backend/backend.ts";
import type { StemLanguage } from "../../shared/notes/stems.ts";
import { enqueueMutation } from "../files/queue.ts";
import { nextCaptureStem } from "./capture-rules.ts";

export interface CaptureEditEnv {
  backend: Pick<Backend, "noteRead" | "noteSave">;
  language(): StemLanguage;
  /** Renames through the file operations (queued, autosaves re-keyed, library listed again). */
  rename(path: string, stem: string): Promise<unknown>;
  reload(): Promise<void>;
  /** Tells the person the edit was not saved. */
  failed(): void;
}

/** Answers true when the card may close (saved, or nothing to save); false keeps the field open with its text. */
export async function saveCaptureEdit(env: CaptureEditEnv, path: string, before: string, text: string): Promise<boolean> {
  const next = `${text.trimEnd()}\n`;
  // Emptying a capture is what Delete is for; a blank edit leaves the note as it was.
  if (next === before || text.trim() === "") return true;
  try {
    const read = await env.backend.noteRead({ path });
    if (read.content !== before) throw new Error("the capture changed meanwhile");
    const saved = await enqueueMutation(() => env.backend.noteSave({ path, content: next, expectedStamp: read.stamp }));
    if (saved.status !== "ok") throw new Error("stamp conflict");
  } catch (error) {
    console.error("[capture] edit failed", error);
    env.failed();
    return false;
  }
  const stem = nextCaptureStem(path, before, next, env.language());
  if (stem === null) await env.reload();
  else await env.rename(path, stem);
  return true;
}
