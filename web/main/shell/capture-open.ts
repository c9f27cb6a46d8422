// A capture saved as a note from the panel opens in this window: the host has
// already shown the window and announced the new file before it sends the path.
import { BRIDGE, subscribe } from "../../shared/backend/bridge.ts";
import { openNote } from "../ground/navigation.ts";

/** Opens the note named by a "capture-open" event (also from the settings view); one without a path does nothing. */
export function openCapturedNote(payload: unknown): void {
  const path = (payload as { path?: unknown } | null | undefined)?.path;
  if (typeof path === "string" && path !== "") openNote(path);
}

export function listenForCaptureOpen(): () => void {
  return subscribe(BRIDGE, "capture-open", openCapturedNote);
}
