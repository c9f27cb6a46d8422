// The page's answers to the host's lifecycle signals: a close request hides the
// window after the saves are flushed and a blank new note discarded; quit and
// relaunch requests run their protocols; a saved capture opens here; the
// status-bar menu gets its texts; the host's word on the capture shortcut is
// kept. Nothing of this runs in a browser.
import { bridgeWindow, IS_NATIVE } from "../../shared/backend/bridge.ts";
import { flushAllAutosaves } from "../autosave/autosave.ts";
import { listenForCaptureOpen } from "./capture-open.ts";
import { discardCurrentIfBlank } from "./discard-current.ts";
import { installHotkeyStatus } from "../ground/hotkey-status.ts";
import { listenForQuitRequests, quitRequested, QUIT_FLUSH_LIMIT_MS } from "./quit.ts";
import { listenForRelaunchRequests } from "./relaunch.ts";
import { installTrayLabels } from "./tray-labels.ts";

/** The window is never destroyed by the page: it hides, and a second launch or the status-bar menu shows it again. */
export async function closeWindow(): Promise<void> {
  await flushAllAutosaves(QUIT_FLUSH_LIMIT_MS);
  await discardCurrentIfBlank().catch(() => false);
  await bridgeWindow.hide();
}

function listenForCloseRequests(): () => void {
  let live = true;
  let remove: (() => void) | null = null;
  bridgeWindow.onCloseRequested((request) => {
    request.preventDefault();
    // During a quit the quit protocol already flushes and discards; the host ends the process.
    if (quitRequested()) return;
    closeWindow().catch((error: unknown) => console.error("[app] close", error));
  }).then((remover) => {
    if (live) remove = remover;
    else remover();
  }, (error: unknown) => console.error("[app] lifecycle not installed", error));
  return () => {
    live = false;
    remove?.();
  };
}

/** Installs every subscription above; answers the remover (one that does nothing in a browser). */
export function installLifecycle(native = IS_NATIVE): () => void {
  if (!native) return () => {};
  const removers = [
    listenForCloseRequests(),
    listenForQuitRequests(),
    listenForRelaunchRequests(),
    listenForCaptureOpen(),
    installTrayLabels(),
    installHotkeyStatus(),
  ];
  return () => {
    for (const remove of removers) remove();
  };
}
