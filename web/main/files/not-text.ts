// A note another program turned into bytes that are not UTF-8 text: the page's
// text cannot go into that file without destroying those bytes, and the file
// cannot be read back to merge with. The text goes into the "(conflict)" note
// beside it instead, and the note's autosave and page follow it there, so every
// later key is saved into that one copy rather than a new copy per save.
import type { Backend } from "../../shared/backend/backend.ts";
import { stemOf } from "../../shared/paths.ts";
import type { SaveAnswer } from "../autosave/autosave.ts";
import { filesEnv } from "./env.ts";
import { createConflictNote, showKeptToast } from "./file-operations.ts";
import { rekeyAutosavesUnder } from "./under.ts";

/**
 * Runs inside the save's queued step, so nothing queued after it sees the old key.
 * When the copy cannot be made, the save's own refusal goes to the autosave, whose
 * notice then names the reason and whose retries try again.
 */
export async function keepBesideNotText(
  backend: Pick<Backend, "noteCreate">,
  path: string,
  content: string,
  refusal: unknown,
): Promise<SaveAnswer> {
  let created: { path: string; stamp: string };
  try {
    created = await createConflictNote(backend, path, content);
  } catch (error) {
    console.error(`[autosave] keeping the text of ${path} beside it failed`, error);
    throw refusal;
  }
  rekeyAutosavesUnder(path, created.path);
  void filesEnv().reload();
  const env = filesEnv();
  showKeptToast(env.text("editor.notTextKept", { note: stemOf(path), title: stemOf(created.path) }), created.path);
  return { status: "saved", stored: { content, stamp: created.stamp } };
}
