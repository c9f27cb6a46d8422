// File stems from titles: a note's file name follows its title line, made safe
// on disk, short and recognisable. The native side applies its own name rules
// afterwards and makes the name unique.
import { bodyStart } from "./note-text.ts";

export type StemLanguage = "en" | "zh";

export const PLACEHOLDER_STEMS: Record<StemLanguage, string> = { en: "Untitled", zh: "未命名" };

const MAX_CLUSTERS = 60;
const MAX_BYTES = 200;

/** Unicode white space and the ideographic space. */
const SPACE = "\\p{White_Space}\\u3000";
const SPACE_RUN = new RegExp(`[${SPACE}]+`, "gu");
const IS_SPACE = new RegExp(`^[${SPACE}]$`, "u");
const LEADING = new RegExp(`^[${SPACE}.]+`, "u");
const TRAILING = new RegExp(`[${SPACE}.。．…]+$`, "u");
const BLANK = new RegExp(`^[${SPACE}]*$`, "u");
const NUMBER_SUFFIX = / (?:[2-9]|[1-9][0-9]+)$/;

const INVISIBLE = /[\u200b\u200e\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]/g;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/g;
const COLON_BEFORE_SPACE = new RegExp(`:(?=[${SPACE}]|$)`, "gu");

const isPlaceholder = (stem: string) => stem === PLACEHOLDER_STEMS.en || stem === PLACEHOLDER_STEMS.zh;

export function languageOf(locale: string): StemLanguage {
  return locale.startsWith("zh") ? "zh" : "en";
}

function makeSafe(text: string): string {
  return text
    .replace(INVISIBLE, "")
    .replace(CONTROL, " ")
    .replace(COLON_BEFORE_SPACE, "")
    .replace(/[:/\\]/g, "-")
    .replace(/[*?"<>]/g, "")
    .replace(/\|/g, " ");
}

function trimEnds(text: string): string {
  return text.replace(LEADING, "").replace(TRAILING, "");
}

const segmenter = typeof Intl !== "undefined" && "Segmenter" in Intl
  ? new Intl.Segmenter(undefined, { granularity: "grapheme" })
  : null;

function clusters(text: string): string[] {
  return segmenter ? Array.from(segmenter.segment(text), (part) => part.segment) : [...text];
}

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

function shorten(text: string): string {
  const all = clusters(text);
  let kept = all.slice(0, MAX_CLUSTERS);
  while (kept.length > 0 && utf8Length(kept.join("")) > MAX_BYTES) kept = kept.slice(0, -1);
  if (kept.length === all.length) return text;
  let lastSpace = -1;
  kept.forEach((cluster, index) => {
    if (IS_SPACE.test(cluster)) lastSpace = index;
  });
  if (lastSpace >= 0 && lastSpace >= Math.floor(0.75 * kept.length)) kept = kept.slice(0, lastSpace);
  return kept.join("").replace(new RegExp(`[${SPACE},;，、；\\-.。…]+$`, "u"), "");
}

function finish(text: string, language: StemLanguage): string {
  const safe = makeSafe(text).replace(SPACE_RUN, " ");
  const stem = trimEnds(shorten(trimEnds(safe)));
  return stem === "" ? PLACEHOLDER_STEMS[language] : stem.normalize("NFC");
}

export function stemFromTitle(title: string, language: StemLanguage): string {
  return finish(title.normalize("NFC"), language);
}

/** The first line after a byte order mark and front matter that holds more than white space. */
export function firstContentLine(text: string): string {
  const body = text.slice(bodyStart(text));
  for (const line of body.split(/\r\n|\r|\n/)) {
    if (!BLANK.test(line)) return line;
  }
  return "";
}

function stripMarkdown(line: string): string {
  let text = line.trim().replace(/^(?:>[ \t]*)+/, "").trim();
  if (/^#+$/.test(text)) text = "";
  else {
    const heading = /^#{1,6}(?:[ \t]+|$)/.exec(text);
    if (heading) text = text.slice(heading[0].length).replace(/[ \t]+#+$/, "");
  }
  text = text.trim();
  text = text.replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1").replace(/`/g, "");
  for (const marker of ["**", "__", "*", "_"]) {
    if (text.length > 2 * marker.length && text.startsWith(marker) && text.endsWith(marker)) {
      text = text.slice(marker.length, -marker.length);
      break;
    }
  }
  return text;
}

export function stemFromContent(text: string, language: StemLanguage): string {
  return finish(stripMarkdown(firstContentLine(text).normalize("NFC")), language);
}

const withoutSuffix = (stem: string) => stem.replace(NUMBER_SUFFIX, "");

/** Whether a note named `current` already carries the name `wanted` (up to a number suffix). */
export function sameStem(current: string, wanted: string): boolean {
  if (current === wanted) return true;
  const base = withoutSuffix(current);
  return base === wanted || (isPlaceholder(wanted) && isPlaceholder(base));
}

/** Whether `stem` is, up to a number suffix, a placeholder or the stem `content` would get in either language. */
export function isDerivedStem(stem: string, content: string): boolean {
  const candidates = NUMBER_SUFFIX.test(stem) ? [stem, withoutSuffix(stem)] : [stem];
  const derived = [stemFromContent(content, "en"), stemFromContent(content, "zh")];
  return candidates.some((candidate) => isPlaceholder(candidate) || derived.includes(candidate));
}

/** The stem a note named after its text takes after the text changed, or null when it keeps its name. */
export function followingStem(stem: string, oldContent: string, newContent: string, language: StemLanguage): string | null {
  if (!isDerivedStem(stem, oldContent)) return null;
  const wanted = stemFromContent(newContent, language);
  const base = withoutSuffix(stem);
  if (stem === wanted || base === wanted || (isPlaceholder(wanted) && isPlaceholder(base))) return null;
  return wanted;
}
