// What the status row shows, as a pure function of the title, the counts, the
// word target and the locale; and the counts store the note page publishes.
import { translate, type Locale } from "../../shared/i18n/translate.ts";
import { createStore } from "../../shared/store/store.ts";
import { readingSeconds, type Counts } from "../../shared/text/count.ts";

export interface WordCountsState {
  /** Counts of the whole note; null until the note page has counted. */
  note: Counts | null;
  /** Counts of the selected text; null when nothing is selected. */
  selection: Counts | null;
}

/** Published by the note page on every change of its document or selection. */
export const wordCounts = createStore<WordCountsState>(() => ({ note: null, selection: null }));

export function setWordCounts(note: Counts | null, selection: Counts | null): void {
  const current = wordCounts.getState();
  if (current.note === note && current.selection === selection) return;
  wordCounts.setState({ note, selection });
}

export function clearWordCounts(): void {
  setWordCounts(null, null);
}

const formats = new Map<Locale, Intl.NumberFormat>();

export function formatCount(value: number, locale: Locale): string {
  let format = formats.get(locale);
  if (!format) {
    format = new Intl.NumberFormat(locale === "zh-Hans" ? "zh-CN" : "en-US");
    formats.set(locale, format);
  }
  return format.format(value);
}

/** "1 min 40 s" in English, "1分40秒" in Chinese; empty for no words. */
export function readAloudTime(words: number, locale: Locale): string {
  const seconds = readingSeconds(words);
  if (seconds === 0) return "";
  const separator = locale === "zh-Hans" ? "" : " ";
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  const parts: string[] = [];
  if (minutes > 0) parts.push(`${formatCount(minutes, locale)}${separator}${translate(locale, "time.min")}`);
  if (rest > 0) parts.push(`${rest}${separator}${translate(locale, "time.sec")}`);
  return parts.join(separator);
}

export type StatusItem =
  | { kind: "title"; text: string }
  | { kind: "count"; text: string; tooltip: string; reached: boolean }
  | { kind: "readAloud"; text: string }
  | { kind: "pending" };

export interface StatusInput {
  /** The open note's live display title; null when the note is not listed. */
  title: string | null;
  note: Counts | null;
  selection: Counts | null;
  target: number | null;
  locale: Locale;
}

export function statusItems({ title, note, selection, target, locale }: StatusInput): StatusItem[] {
  const items: StatusItem[] = [];
  if (title !== null) items.push({ kind: "title", text: title });
  if (!note) {
    items.push({ kind: "pending" });
    return items;
  }
  const counted = selection ?? note;
  const n = formatCount(counted.words, locale);
  let text: string;
  if (selection) text = selection.words === 1 ? translate(locale, "count.selectedOne") : translate(locale, "count.selected", { n });
  else if (target === null) text = note.words === 1 ? translate(locale, "count.wordsOne") : translate(locale, "count.words", { n });
  else text = translate(locale, "count.target", { n, target: formatCount(target, locale) });
  items.push({
    kind: "count",
    text,
    tooltip: translate(locale, "count.chars", { n: formatCount(counted.chars, locale) }),
    reached: !selection && target !== null && note.words >= target,
  });
  const time = readAloudTime(counted.words, locale);
  if (time !== "") items.push({ kind: "readAloud", text: translate(locale, "count.readAloud", { time }) });
  return items;
}
