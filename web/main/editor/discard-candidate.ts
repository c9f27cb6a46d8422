// A new note the user leaves blank does not stay behind as an empty file. While
// the note is still on screen (shown again, or behind the settings) it is only
// remembered; once it is shown nowhere, it is discarded.
import type { Backend } from "../../shared/backend/backend.ts";
import { discardIfBlank, isBlankText } from "../files/file-operations.ts";
import { currentNotePath, NavigationStore } from "../ground/navigation.ts";

type DiscardBackend = Pick<Backend, "noteDiscardEmpty">;

let candidate: { path: string; text: string; backend: DiscardBackend } | null = null;
let watching: (() => void) | null = null;

function check(): void {
  if (!candidate) return;
  const nav = NavigationStore.getState();
  if (nav.view === "note" && nav.notePath === candidate.path) {
    candidate = null;
    return;
  }
  if (currentNotePath(nav) === candidate.path) return;
  const { backend, path, text } = candidate;
  candidate = null;
  void discardIfBlank(backend, path, text);
}

/** Called once a note page has gone, with the note's last text. */
export function leftNote(backend: DiscardBackend, path: string, text: string): void {
  if (!isBlankText(text)) {
    if (candidate?.path === path) candidate = null;
    return;
  }
  if (currentNotePath() !== path) {
    void discardIfBlank(backend, path, text);
    return;
  }
  candidate = { path, text, backend };
  watching ??= NavigationStore.subscribe(check);
  check();
}

/** For tests. */
export function resetDiscardCandidate(): void {
  candidate = null;
  watching?.();
  watching = null;
}
