// Quitting from the page: pending saves get at most two seconds (their text stays
// in the local drafts when that is not enough), then the application ends. Once
// only; in a browser there is nothing to end.
import { invoke, IS_NATIVE, subscribe } from "../../shared/backend/index.ts";
import { BRIDGE } from "../../shared/backend/bridge.ts";
import { flushAllAutosaves } from "../autosave/autosave.ts";

export const QUIT_FLUSH_LIMIT_MS = 2000;

let quitting = false;

/** A page that asked to quit never starts a relaunch. */
export function quitRequested(): boolean {
  return quitting;
}

export async function requestQuit(): Promise<void> {
  if (!IS_NATIVE || quitting) return;
  quitting = true;
  await flushAllAutosaves(QUIT_FLUSH_LIMIT_MS);
  try {
    await invoke("app_quit");
  } catch (error) {
    console.error("[app] quit", error);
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
