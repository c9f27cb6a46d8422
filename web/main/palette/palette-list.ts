// What the palette lists for a query: recent notes and commands without one;
// matching commands, notes by title and full-text hits with one.
import type { NoteEntry, SearchHit } from "../../shared/backend/records.ts";
import type { MessageKey } from "../../shared/i18n/en.ts";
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

export function paletteSearch(
  terms: readonly string[],
  notes: readonly NoteEntry[],
  titleOf: (note: NoteEntry) => string,
  commands: readonly PaletteCommand[],
  fullText: FullTextResult,
): PaletteGroup[] {
  const newest = [...notes].sort(compareNewest);
  if (terms.length === 0) {
    const recent = newest.slice(0, RECENT_NOTES)
      .map((note): PaletteItem => ({ kind: "note", id: `note-${note.path}`, note, title: titleOf(note), ranges: [] }));
    return [
      { key: "recent" as const, items: recent },
      { key: "commands" as const, items: commands.map(commandItem) },
    ].filter((group) => group.items.length > 0);
  }
  const matchingCommands = commands.filter((command) => matchesAllTerms(command.label, terms)).slice(0, MAX_COMMANDS);
  const titled: PaletteItem[] = [];
  for (const note of newest) {
    if (titled.length === MAX_NOTES) break;
    const title = titleOf(note);
    if (matchesAllTerms(title, terms)) titled.push({ kind: "note", id: `note-${note.path}`, note, title, ranges: termRanges(title, terms) });
  }
  const shown = new Set(titled.map((item) => (item as { note: NoteEntry }).note.path));
  const seekTerm = fullText.q.split(" ")[0] ?? "";
  const hits = fullText.list
    .filter((hit) => !shown.has(hit.path))
    .slice(0, MAX_HITS)
    .map((hit): PaletteItem => ({ kind: "hit", id: `hit-${hit.path}`, hit, seek: hit.line !== null && seekTerm !== "" ? seekTerm : null }));
  return [
    { key: "commands" as const, items: matchingCommands.map(commandItem) },
    { key: "notes" as const, items: titled },
    { key: "text" as const, items: hits },
  ].filter((group) => group.items.length > 0);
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
