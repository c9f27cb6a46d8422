// Which page the window shows: the note view with one note (or none), or the
// settings view with the note view it returns to.
import { createStore } from "../../shared/store/store.ts";

export type View = "note" | "settings";

export interface SeekRequest {
  path: string;
  term: string;
  n: number;
}

export interface NoteView {
  view: "note";
  notePath: string | null;
  noteKey: number;
  fresh: boolean;
}

export interface NavigationState {
  view: View;
  notePath: string | null;
  /** Identity of the note page: every newly opened page takes the next number. */
  noteKey: number;
  /** The note was just created: its page puts the caret into the title. */
  fresh: boolean;
  seek: SeekRequest | null;
  back: NoteView | null;
}

let pageCounter = 0;
let seekCounter = 0;
const nextKey = () => ++pageCounter;

const initial = (): NavigationState => ({
  view: "note",
  notePath: null,
  noteKey: nextKey(),
  fresh: false,
  seek: null,
  back: null,
});

export const NavigationStore = createStore<NavigationState>(() => initial());

const set = NavigationStore.setState;
const get = NavigationStore.getState;

export function openNote(path: string, term?: string | null, fresh = false): void {
  const seek = term ? { path, term, n: ++seekCounter } : null;
  const state = get();
  if (state.view === "note" && state.notePath === path) {
    if (seek) set({ seek });
    return;
  }
  set({ view: "note", notePath: path, noteKey: nextKey(), fresh, back: null, seek });
}

/** In the settings view only the Back target changes; the note shows when the settings close. */
export function showNote(path: string, fresh = false): void {
  if (get().view === "settings") {
    set({ back: { view: "note", notePath: path, noteKey: nextKey(), fresh } });
    return;
  }
  openNote(path, null, fresh);
}

/** Shows the note on a new page as just created, even when it is the one shown. */
export function renewNote(path: string): void {
  if (get().view === "settings") set({ back: { view: "note", notePath: path, noteKey: nextKey(), fresh: true } });
  else set({ notePath: path, noteKey: nextKey(), fresh: true, seek: null });
}

export function leaveNote(): void {
  const state = get();
  if (state.view === "note") set({ notePath: null, noteKey: nextKey(), fresh: false });
  else if (state.back) set({ back: { view: "note", notePath: null, noteKey: nextKey(), fresh: false } });
}

/** A note whose name or folder changed keeps its page. */
export function followNote(from: string, to: string): void {
  const state = get();
  const patch: Partial<NavigationState> = {};
  if (state.notePath === from) patch.notePath = to;
  if (state.back?.notePath === from) patch.back = { ...state.back, notePath: to };
  if (Object.keys(patch).length > 0) set(patch);
}

export function takeSeek(path: string): SeekRequest | null {
  const { seek } = get();
  if (!seek || seek.path !== path) return null;
  set({ seek: null });
  return seek;
}

export function openSettings(): void {
  const state = get();
  if (state.view === "settings") return;
  set({
    view: "settings",
    back: { view: "note", notePath: state.notePath, noteKey: state.noteKey, fresh: false },
  });
}

export function closeSettings(): void {
  const state = get();
  if (state.view !== "settings") return;
  const back = state.back ?? { view: "note" as const, notePath: null, noteKey: nextKey(), fresh: false };
  set({ view: "note", notePath: back.notePath, noteKey: back.noteKey, fresh: back.fresh, back: null });
}

export function setView(view: View): void {
  if (view === "settings") openSettings();
  else closeSettings();
}

export function resetNavigation(): void {
  set(initial());
}

/** The note shown in the note view, or the one behind the settings view. */
export function currentNotePath(state: NavigationState = get()): string | null {
  return state.view === "note" ? state.notePath : state.back?.notePath ?? null;
}
