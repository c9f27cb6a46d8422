// Each note's title as the palette matches it (NFC, folded), in listing order and joined
// into one text. Built on the first key after the listing changes, never on opening, so
// opening costs nothing and a key costs one search of the joined titles. A listing
// patched by a save keeps most of its entries: their titles are taken over from the text
// built before, not worked out again. The listing it was built from is held weakly: once
// the library is listed afresh, the old listing must not stay alive for the palette's sake.
import type { NoteEntry } from "../../shared/backend/records.ts";
import type { Locale } from "../../shared/i18n/translate.ts";
import { rejoinTitles, type JoinedTitles } from "../../shared/search/joined-titles.ts";
import { foldForMatch } from "../../shared/search/search.ts";
import { noteDisplayTitle } from "../library/display-title.ts";

let built: { notes: WeakRef<readonly NoteEntry[]>; locale: Locale; titles: JoinedTitles } | null = null;

export function foldedTitles(notes: readonly NoteEntry[], locale: Locale): JoinedTitles {
  const before = built?.locale === locale ? built : null;
  const listed = before?.notes.deref();
  if (before !== null && listed === notes) return before.titles;
  const titles = rejoinTitles(
    notes.length,
    (at) => foldForMatch(noteDisplayTitle(notes[at]!, locale)),
    listed === undefined ? null : before!.titles,
    (at) => (listed !== undefined && at < listed.length && listed[at] === notes[at] ? at : -1),
  );
  built = { notes: new WeakRef(notes), locale, titles };
  return titles;
}
