// The title a note is shown under: its stored heading as the editor would show
// it, or, for the open note, its title line as currently typed.
import type { NoteEntry } from "../../shared/backend/records.ts";
import { DEFAULT_NOTE_NAMES, shortLanguage, type Locale } from "../../shared/i18n/translate.ts";
import { markdownTitleText } from "../../shared/markdown/index.ts";
import { createStore } from "../../shared/store/store.ts";

export type TitledEntry = Pick<NoteEntry, "path" | "title" | "heading">;

export interface LiveTitleState {
  owner: object | null;
  path: () => string | null;
  title: string;
}

/** The open note page's title line as typed; the page publishes it and clears it when it goes. */
export const liveTitle = createStore<LiveTitleState>(() => ({ owner: null, path: () => null, title: "" }));

export function publishLiveTitle(owner: object, path: () => string | null, title: string): void {
  liveTitle.setState({ owner, path, title });
}

export function clearLiveTitle(owner: object): void {
  if (liveTitle.getState().owner === owner) liveTitle.setState({ owner: null, path: () => null, title: "" });
}

// The one cache of titles, by heading text, so it outlives a listing: the next listing
// (after a save, a focus, a change outside) holds new entries with mostly the same
// headings. Room for a library of 100,000 headings that each need a parse, and for
// the headings edits leave behind; past that it starts again.
const HEADING_CACHE_LIMIT = 200_000;
const headingTitles = new Map<string, string>();
// A heading with no character that starts inline markup (nor a control character) is
// its own text: a library of 100,000 such headings is titled without a parse.
const MARKUP = /[\0-\x1f\x7f#$&*<>[\\\]_`~]/;

export function headingTitle(heading: string): string {
  if (heading.startsWith("# ")) {
    const text = heading.slice(2, heading.endsWith("\n") ? -1 : undefined);
    if (!MARKUP.test(text)) return text.trim();
  }
  let title = headingTitles.get(heading);
  if (title === undefined) {
    if (headingTitles.size >= HEADING_CACHE_LIMIT) headingTitles.clear();
    title = markdownTitleText(heading).trim();
    headingTitles.set(heading, title);
  }
  return title;
}

/** A path inside a top-level Inbox folder, in any letter case. */
export function isInboxNote(path: string): boolean {
  const slash = path.indexOf("/");
  return slash > 0 && path.slice(0, slash).toLowerCase() === "inbox";
}

const orUntitled = (title: string, locale: Locale) => title || DEFAULT_NOTE_NAMES[shortLanguage(locale)];

export function noteDisplayTitle(entry: TitledEntry, locale: Locale): string {
  if (isInboxNote(entry.path)) return orUntitled(entry.title.trim(), locale);
  return orUntitled(headingTitle(entry.heading), locale);
}

export function liveDisplayTitle(entry: TitledEntry, locale: Locale, live: LiveTitleState = liveTitle.getState()): string {
  if (live.owner !== null && !isInboxNote(entry.path) && live.path() === entry.path) {
    return orUntitled(live.title.trim(), locale);
  }
  return noteDisplayTitle(entry, locale);
}
