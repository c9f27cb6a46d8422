// Each note's title as the palette matches it (NFC, folded), in listing order and joined
// into one text. Built on the first key after the listing changes, never on opening, so
// opening costs nothing and a key costs one search of the joined titles. A listing
// patched by a save keeps most of its entries: their titles are taken over, not worked
// out again.
import type { NoteEntry } from "../../shared/backend/records.ts";
import type { Locale } from "../../shared/i18n/translate.ts";
import { joinTitles, type JoinedTitles } from "../../shared/search/joined-titles.ts";
import { foldForMatch } from "../../shared/search/search.ts";
import { noteDisplayTitle } from "../library/display-title.ts";

let built: { notes: readonly NoteEntry[]; locale: Locale; titles: JoinedTitles } | null = null;
let foldedOf = new WeakMap<NoteEntry, string>();

export function foldedTitles(notes: readonly NoteEntry[], locale: Locale): JoinedTitles {
  if (built?.notes === notes && built.locale === locale) return built.titles;
  if (built?.locale !== locale) foldedOf = new WeakMap();
  const folded = notes.map((note) => {
    let title = foldedOf.get(note);
    if (title === undefined) {
      title = foldForMatch(noteDisplayTitle(note, locale));
      foldedOf.set(note, title);
    }
    return title;
  });
  built = { notes, locale, titles: joinTitles(folded) };
  return built.titles;
}
