// What the palette lists for a query: recent notes and commands without one;
// matching commands, notes by title and full-text hits with one.
import type { NoteEntry, SearchHit } from "../../shared/backend/records.ts";
import type { MessageKey } from "../../shared/i18n/en.ts";
import { forEachHolding, type JoinedTitles } from "../../shared/search/joined-titles.ts";
import { matchesAllTerms, termRanges, type Range } from "../../shared/search/search.ts";
import { compareNewest } from "../../shared/settings/compare.ts";

export interface PaletteCommand {
  id: string;
  label: string;
  keys: string | null;
  run: () => void;
  /** The tag shown beside the label while it applies. */
  tag?: MessageKey;
}

export type PaletteItem =
  | { kind: "command"; id: string; command: PaletteCommand }
  | { kind: "note"; id: string; note: NoteEntry; title: string; ranges: Range[] }
  | { kind: "hit"; id: string; hit: SearchHit; seek: string | null };

export type GroupKey = "recent" | "commands" | "notes" | "text";

export interface PaletteGroup {
  key: GroupKey;
  items: PaletteItem[];
}

export interface FullTextResult {
  /** The terms, joined by single spaces, that produced the list. */
  q: string;
  list: SearchHit[];
}

export const RECENT_NOTES = 5;
export const MAX_COMMANDS = 5;
export const MAX_NOTES = 5;
export const MAX_HITS = 20;

const commandItem = (command: PaletteCommand): PaletteItem => ({ kind: "command", id: `cmd-${command.id}`, command });

/** The listing as the palette reads it. */
export interface PaletteNotes {
  list: readonly NoteEntry[];
  /** The title a note is shown under: for the open note, its title line as typed. */
  titleOf: (note: NoteEntry) => string;
  /** Every title of `list` as matched, in its order; asked for only once there are terms. */
  folded: () => JoinedTitles;
  /** The note whose title `folded` may not hold yet, as it is being typed. */
  livePath: string | null;
}

/** The `count` newest notes that `keep` takes, newest first, in one pass: nothing is sorted. */
export function newestNotes(notes: readonly NoteEntry[], count: number, keep: (at: number) => boolean): NoteEntry[] {
  const best: NoteEntry[] = [];
  if (count <= 0) return best;
  for (let at = 0; at < notes.length; at += 1) {
    const note = notes[at]!;
    // The date first: once the list is full, an older note needs no substring test.
    if (best.length === count && compareNewest(note, best[count - 1]!) >= 0) continue;
    if (!keep(at)) continue;
    let place = best.length;
    while (place > 0 && compareNewest(note, best[place - 1]!) < 0) place -= 1;
    best.splice(place, 0, note);
    if (best.length > count) best.pop();
  }
  return best;
}

/** The note rows: the recent notes without terms, the newest notes whose title holds every term with them. */
export function noteItems(terms: readonly string[], notes: PaletteNotes): PaletteItem[] {
  const item = (note: NoteEntry, title: string): PaletteItem =>
    ({ kind: "note", id: `note-${note.path}`, note, title, ranges: terms.length === 0 ? [] : termRanges(title, terms) });
  if (terms.length === 0) {
    return newestNotes(notes.list, RECENT_NOTES, () => true).map((note) => item(note, notes.titleOf(note)));
  }
  const holding = new Uint8Array(notes.list.length);
  forEachHolding(notes.folded(), terms, (at) => {
    holding[at] = 1;
  });
  const found = newestNotes(notes.list, MAX_NOTES, (at) => {
    const note = notes.list[at]!;
    if (note.path === notes.livePath) return matchesAllTerms(notes.titleOf(note), terms);
    return holding[at] === 1;
  });
  return found.map((note) => item(note, notes.titleOf(note)));
}

/** The groups shown, given the note rows `noteItems` chose for the same terms. */
export function paletteGroups(
  terms: readonly string[],
  notes: readonly PaletteItem[],
  commands: readonly PaletteCommand[],
  fullText: FullTextResult,
): PaletteGroup[] {
  if (terms.length === 0) {
    return [
      { key: "recent" as const, items: [...notes] },
      { key: "commands" as const, items: commands.map(commandItem) },
    ].filter((group) => group.items.length > 0);
  }
  const matchingCommands = commands.filter((command) => matchesAllTerms(command.label, terms)).slice(0, MAX_COMMANDS);
  const shown = new Set(notes.map((item) => (item as { note: NoteEntry }).note.path));
  const seekTerm = fullText.q.split(" ")[0] ?? "";
  const hits = fullText.list
    .filter((hit) => !shown.has(hit.path))
    .slice(0, MAX_HITS)
    .map((hit): PaletteItem => ({ kind: "hit", id: `hit-${hit.path}`, hit, seek: hit.line !== null && seekTerm !== "" ? seekTerm : null }));
  return [
    { key: "commands" as const, items: matchingCommands.map(commandItem) },
    { key: "notes" as const, items: [...notes] },
    { key: "text" as const, items: hits },
  ].filter((group) => group.items.length > 0);
}

export function paletteSearch(
  terms: readonly string[],
  notes: PaletteNotes,
  commands: readonly PaletteCommand[],
  fullText: FullTextResult,
): PaletteGroup[] {
  return paletteGroups(terms, noteItems(terms, notes), commands, fullText);
}

/** Highlight ranges that can be drawn: in order, non-empty, inside the text, not overlapping. */
export function drawableRanges(text: string, ranges: readonly Range[]): Range[] {
  const out: Range[] = [];
  let last = 0;
  for (const range of ranges) {
    const [from, to] = range;
    if (!Number.isInteger(from) || !Number.isInteger(to) || from < last || to <= from || to > text.length) continue;
    out.push([from, to]);
    last = to;
  }
  return out;
}
