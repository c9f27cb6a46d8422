// Rules over plain text typed or pasted by the user: what counts as a link target, and
// whether pasted text is Markdown.

const FILE_EXTENSIONS = new Set(
  (
    "md markdown txt text rtf pdf doc docx odt pages key numbers xls xlsx csv tsv ppt pptx epub png jpg jpeg gif " +
    "webp heic heif svg bmp tif tiff ico avif mp3 mp4 m4a mov wav avi mkv zip rar gz tgz tar dmg json xml html htm " +
    "yml yaml toml log js jsx ts tsx css scss cpp java php rb kt sql ini conf cfg lock bak tmp exe pkg iso psd ttf " +
    "otf woff srt opml xmind quorlex ics vcf plist"
  ).split(" "),
);

const PORT_PATH = "(?::\\d{1,5})?(?:[/?#].*)?";
const EMAIL = /^[A-Za-z0-9._%+-]+@(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\.)+(?:[A-Za-z]{2,63}|xn--[A-Za-z0-9-]{1,59})$/;
const QUAD = new RegExp(`^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})${PORT_PATH}$`);
const HOST = new RegExp(
  `^(www\\.)?(?:[\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]*[\\p{L}\\p{N}])?\\.)+(\\p{L}{2,63}|xn--[A-Za-z0-9-]{1,59})${PORT_PATH}$`,
  "u",
);

// The address to store for text the user typed as a link, or null.
export function normalizeLinkTarget(input: string): string | null {
  const text = input.trim();
  if (!text) return null;
  if (/^(?:https?|mailto):/i.test(text)) return text;
  if (/\s/.test(text)) return null;
  if (EMAIL.test(text)) return "mailto:" + text;
  const quad = QUAD.exec(text);
  if (quad) return quad.slice(1, 5).every((n) => Number(n) <= 255) ? "http://" + text : null;
  const host = HOST.exec(text);
  if (host) {
    if (!host[1] && FILE_EXTENSIONS.has(host[2]!.toLowerCase())) return null;
    return "https://" + text;
  }
  return null;
}

const LINE_MARKERS = [
  /^ {0,3}#{1,6}\s/,
  /^ {0,3}[-*+]\s/,
  /^ {0,3}\d{1,9}[.)]\s/,
  /^ {0,3}>/,
  /^ {0,3}(?:```|~~~)/,
  /^ {0,3}\$\$/,
  /^ {0,3}(?:-{3,}|\*{3,})\s*$/,
  /^ {0,3}\|.*\|\s*$/,
  /^ {0,3}<[A-Za-z!/]/,
];

const SPANS = [
  /\*\*[^\s*][^*]*\*\*/,
  /__[^\s_][^_]*__/,
  /~~[^\s~][^~]*~~/,
  /`[^`\n]+`/,
  /!?\[[^\]\n]*\]\([^\s)]+\)/,
  /(?:^|\s)\*[^\s*][^*\n]*\*(?=\s|$|[.,;:!?])/,
];

// Whether pasted plain text should be read as Markdown.
export function looksLikeMarkdown(text: string): boolean {
  for (const line of text.split(/\r\n|\r|\n/)) {
    if (LINE_MARKERS.some((re) => re.test(line))) return true;
  }
  return SPANS.some((re) => re.test(text));
}
