// The Captures column's rules: which notes are captures and in which order, the
// short time a card shows, and the name a capture takes after an edit.
import type { NoteEntry } from "../../shared/backend/records.ts";
import { translate, type Locale } from "../../shared/i18n/translate.ts";
import { followingStem, type StemLanguage } from "../../shared/notes/stems.ts";
import { stemOf } from "../../shared/paths.ts";

export const CAPTURE_DIR = "Inbox";

const byCodePoints = (a: string, b: string): number => {
  // Code-point order: surrogate pairs sort above the BMP, unlike plain string comparison.
  const left = [...a];
  const right = [...b];
  for (let index = 0; index < Math.min(left.length, right.length); index += 1) {
    const difference = left[index]!.codePointAt(0)! - right[index]!.codePointAt(0)!;
    if (difference !== 0) return difference;
  }
  return left.length - right.length;
};

/** The notes directly in Inbox, newest first (equal times by path), without the note that is open. */
export function captureList(notes: readonly NoteEntry[], openPath: string | null): NoteEntry[] {
  return notes
    .filter((note) => note.dir === CAPTURE_DIR && note.path !== openPath)
    .sort((a, b) => b.mtime - a.mtime || byCodePoints(a.path, b.path));
}

/** The key under which a note's content was read: it changes whenever the file does. */
export const versionKey = (note: Pick<NoteEntry, "mtime" | "size">) => `${note.mtime}:${note.size}`;

const two = (value: number) => String(value).padStart(2, "0");

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** "09:05", "Yesterday", "03.03" or "2024.03.03", in local time. */
export function captureTimeLabel(mtime: number, now: number, locale: Locale): string {
  const time = new Date(mtime);
  const today = new Date(now);
  if (mtime > now || sameDay(time, today)) return `${two(time.getHours())}:${two(time.getMinutes())}`;
  // Noon of the day before, reached from midnight, stays inside yesterday on 23- and 25-hour days.
  const midnight = new Date(today.getFullYear(), today.getMonth(), today.getDate()).getTime();
  if (sameDay(time, new Date(midnight - 12 * 3600 * 1000))) return translate(locale, "list.yesterday");
  const day = `${two(time.getMonth() + 1)}.${two(time.getDate())}`;
  return time.getFullYear() === today.getFullYear() ? day : `${time.getFullYear()}.${day}`;
}

/**
 * The name a capture takes after its text changed from `before` to `after`: the new
 * first line's stem while the name still follows the text (or is a placeholder);
 * null when the user named it by hand or the name already fits.
 */
export function nextCaptureStem(path: string, before: string, after: string, language: StemLanguage): string | null {
  return followingStem(stemOf(path), before, after, language);
}
