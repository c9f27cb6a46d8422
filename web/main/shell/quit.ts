// Quitting from the page: pending saves get at most two seconds (their text stays
// in the local drafts when that is not enough), a blank new note is discarded,
// then the application ends. One request at a time; in a browser there is
// nothing to end.
import { invoke, IS_NATIVE, subscribe } from "../../shared/backend/index.ts";
import { BRIDGE } from "../../shared/backend/bridge.ts";
import { flushAllAutosaves, saveChangesAtOnce } from "../autosave/autosave.ts";
import { type InputMarkers, watchInputMarkers } from "../ground/input-marker.ts";
import { discardCurrentIfBlank } from "./discard-current.ts";

export const QUIT_FLUSH_LIMIT_MS = 2000;
/**
 * The longest a host's quit waits for the keys typed before it, before those two seconds:
 * on a loaded machine the last keys of a word can take this long to arrive. Each change
 * that arrives meanwhile is saved at once, so waiting costs nothing the file would keep;
 * the host ends the process three seconds after its request whatever the page does, and
 * this bound only ends a wait the host's end did not.
 */
export const QUIT_INPUT_LIMIT_MS = 2800;

let quitting = false;

/** A page that is quitting never starts a relaunch and ignores close requests. */
export function quitRequested(): boolean {
  return quitting;
}

/** `markers`: the host asked, and sends the input marker behind the keys typed before it. */
export async function requestQuit(markers?: InputMarkers): Promise<void> {
  if (!IS_NATIVE || quitting) return;
  quitting = true;
  if (markers) {
    const input = markers.next(QUIT_INPUT_LIMIT_MS);
    saveChangesAtOnce();
    void flushAllAutosaves(0);
    if (!(await input)) console.warn("[app] quitting without the input marker");
  }
  await flushAllAutosaves(QUIT_FLUSH_LIMIT_MS);
  await discardCurrentIfBlank().catch(() => false);
  try {
    await invoke("app_quit");
  } catch (error) {
    // A refused quit leaves a running page: the menu and the keys must be able to ask again.
    console.error("[app] quit refused", error);
    quitting = false;
  }
}

/**
 * The host's own quit (the status-bar menu, a signal at logout) asks the page first
 * and ends the process itself three seconds later: the page answers with the same
 * steps as its own quit, once the keys typed before the request have arrived, so the
 * last keystrokes reach the file before then.
 */
export function listenForQuitRequests(target: Window = window): () => void {
  const markers = watchInputMarkers(target);
  const unsubscribe = subscribe(BRIDGE, "quit-requested", () => void requestQuit(markers));
  return () => {
    unsubscribe();
    markers.remove();
  };
}

/** Test seam: a page that never asked to quit. */
export function resetQuit(): void {
  quitting = false;
}
