// Quitting from the page: pending saves get at most two seconds (their text stays
// in the local drafts when that is not enough), a blank new note is discarded,
// then the application ends. One request at a time; in a browser there is
// nothing to end.
import { invoke, IS_NATIVE, subscribe } from "../../shared/backend/index.ts";
import { BRIDGE } from "../../shared/backend/bridge.ts";
import { flushAllAutosaves } from "../autosave/autosave.ts";
import { discardCurrentIfBlank } from "./discard-current.ts";

export const QUIT_FLUSH_LIMIT_MS = 2000;

let quitting = false;

/** A page that is quitting never starts a relaunch and ignores close requests. */
export function quitRequested(): boolean {
  return quitting;
}

export async function requestQuit(): Promise<void> {
  if (!IS_NATIVE || quitting) return;
  quitting = true;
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
 * steps as its own quit, so the last keystrokes reach the file before then.
 */
export function listenForQuitRequests(): () => void {
  return subscribe(BRIDGE, "quit-requested", () => void requestQuit());
}

/** Test seam: a page that never asked to quit. */
export function resetQuit(): void {
  quitting = false;
}
