// Quitting from the page: pending saves get at most two seconds (their text stays
// in the local drafts when that is not enough), then the application ends. Once
// only; in a browser there is nothing to end.
import { invoke, IS_NATIVE } from "../../shared/backend/index.ts";
import { flushAllAutosaves } from "../autosave/autosave.ts";

export const QUIT_FLUSH_LIMIT_MS = 2000;

let quitting = false;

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
