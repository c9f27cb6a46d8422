// What a capture becomes on disk: the text as typed (trimmed) for the Inbox, or a
// note whose first line is its level-one heading. The capture panel and the
// Captures column build their notes here, so both name them by the same rule.
import { frontMatterLength } from "../markdown/front-matter.ts";
import { stemFromContent, type StemLanguage } from "./stems.ts";

export interface CaptureNote {
  stem: string;
  content: string;
}

const LINE_BREAK = /\r\n|\r|\n/;

/** A level-one heading of the line; one that already is one stays as written. */
export function headingLine(line: string): string {
  const text = line.trim();
  if (/^#(?:[ \t]|$)/.test(text)) return text;
  // A closing run of "#" would be read as the heading's closing sequence and vanish from its text.
  return `# ${text.replace(/([ \t])(#+[ \t]*)$/, "$1\\$2")}`;
}

/** The Enter path: the trimmed text and one line feed, named after its first line. */
export function captureNote(text: string, language: StemLanguage): CaptureNote | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const content = `${trimmed}\n`;
  return { stem: stemFromContent(content, language), content };
}

/** The expand path: front matter kept first and verbatim, the first line after it made the heading. */
export function captureAsNote(text: string, language: StemLanguage): CaptureNote | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const front = trimmed.slice(0, frontMatterLength(trimmed));
  const rest = trimmed.slice(front.length).trimStart();
  const split = LINE_BREAK.exec(rest);
  const first = (split === null ? rest : rest.slice(0, split.index)).trim();
  const remainder = split === null ? "" : rest.slice(split.index + split[0].length).trim();
  const parts = [first === "" ? "" : headingLine(first), remainder].filter((part) => part !== "");
  const content = `${front}${parts.join("\n\n")}\n`;
  return { stem: stemFromContent(content, language), content };
}
