// A note too large for the editor to open within a few seconds is not opened
// without the person's word: opening it holds the page (sidebar, palette and all)
// until it is done. The listing's size decides, so nothing of the note is read.
import type { Locale } from "../../shared/i18n/translate.ts";

/**
 * Notes of this many bytes or more wait for "Open anyway". Measured in the real
 * program (Debian 12, WebKitGTK 4.1), from start until the newest note's first
 * lines were drawn, notes of short paragraphs (60 bytes each): pinned to two quiet
 * cores 0.5 MB took 2.8 s, 1 MB 5.7 s, 2 MB 15.6 s, 4 MB 30 to 60 s; beside other
 * builds on eight busy cores, 6 KB took 14 s and 0.5 MB 32 s. A few seconds ends
 * under 1 MB there, but a note under 2 MB always opens on its own, so this is the
 * least it may be; raise it as opening gets faster.
 */
export const LARGE_NOTE_BYTES = 2 * 1024 * 1024;

/** Whether a note of this size (as listed; unknown for a note not listed yet) opens on its own. */
export function opensOnItsOwn(size: number | undefined): boolean {
  return size === undefined || size < LARGE_NOTE_BYTES;
}

// The note pages whose note the person chose to open anyway, by page key: the
// same page shown again (back from the settings) keeps the choice, a new opening
// of the note asks again.
const chosen = new Set<number>();

export function openAnyway(noteKey: number): void {
  chosen.add(noteKey);
}

export function choseToOpen(noteKey: number): boolean {
  return chosen.has(noteKey);
}

const sizeFormats = new Map<Locale, Intl.NumberFormat>();

/** "20.3 MB", in decimal megabytes as file managers count them, one decimal. */
export function formatNoteSize(bytes: number, locale: Locale): string {
  let format = sizeFormats.get(locale);
  if (!format) {
    format = new Intl.NumberFormat(locale === "zh-Hans" ? "zh-CN" : "en-US",
      { style: "unit", unit: "megabyte", unitDisplay: "short", maximumFractionDigits: 1 });
    sizeFormats.set(locale, format);
  }
  return format.format(bytes / 1_000_000);
}
