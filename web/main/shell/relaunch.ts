// Reopening the application: every pending save is flushed first (their text
// stays in the local drafts when that takes too long) and a blank new note
// discarded, then the native side starts the new instance and ends this one.
// In a browser the page reloads.
import { invoke, IS_NATIVE, subscribe } from "../../shared/backend/index.ts";
import { BRIDGE } from "../../shared/backend/bridge.ts";
import { flushAllAutosaves } from "../autosave/autosave.ts";
import { discardCurrentIfBlank } from "./discard-current.ts";
import { quitRequested, QUIT_FLUSH_LIMIT_MS } from "./quit.ts";

let relaunching = false;

/** A failure of the relaunch reaches the caller; a failed relaunch can be retried. */
export async function requestRelaunch(): Promise<void> {
  if (!IS_NATIVE) {
    window.location.reload();
    return;
  }
  if (relaunching || quitRequested()) return;
  relaunching = true;
  try {
    await flushAllAutosaves(QUIT_FLUSH_LIMIT_MS);
    await discardCurrentIfBlank().catch(() => false);
    await invoke("app_relaunch");
  } finally {
    relaunching = false;
  }
}

export function listenForRelaunchRequests(): () => void {
  return subscribe(BRIDGE, "relaunch-requested", () => {
    requestRelaunch().catch((error: unknown) => console.error("[updater] relaunch failed", error));
  });
}
