// Character classes of the two text tools. Every test reads the code point at a
// UTF-16 index through sticky expressions, so scanning a long note allocates nothing.

/** The code point at `index` (a lone surrogate counts as itself). */
export function codePointAt(text: string, index: number): number {
  return text.codePointAt(index) ?? 0;
}

export function widthOf(cp: number): number {
  return cp > 0xffff ? 2 : 1;
}

function sticky(source: string): (text: string, index: number) => boolean {
  const expression = new RegExp(source, "uy");
  return (text, index) => {
    expression.lastIndex = index;
    return expression.test(text);
  };
}

const hanKanaBopomofo = sticky("[\\p{Script=Han}\\p{Script=Hiragana}\\p{Script=Katakana}\\p{Script=Bopomofo}]");
const letterNumberMark = sticky("[\\p{L}\\p{N}\\p{M}]");
const mark = sticky("\\p{M}");
const format = sticky("\\p{Cf}");
const space = sticky("\\p{White_Space}");
const pictographic = sticky("\\p{Extended_Pictographic}");
const presentation = sticky("\\p{Emoji_Presentation}");
const latinGreekCyrillic = sticky("[\\p{Script=Latin}\\p{Script=Greek}\\p{Script=Cyrillic}]");

export const isAsciiAlnum = (cp: number) =>
  (cp >= 0x30 && cp <= 0x39) || (cp >= 0x41 && cp <= 0x5a) || (cp >= 0x61 && cp <= 0x7a);
export const isAsciiDigit = (cp: number) => cp >= 0x30 && cp <= 0x39;

/** Han, kana and Bopomofo script characters: the part both tools share. */
function isHanLike(text: string, index: number, cp: number): boolean {
  if (cp < 0x2e80) return false;
  if (cp >= 0x4e00 && cp <= 0x9fff) return true;
  return hanKanaBopomofo(text, index);
}

/** CJK for counting: also the prolonged sound marks (both widths) and Hangul syllables. */
export function isCountCjk(text: string, index: number, cp: number): boolean {
  if (cp === 0x30fc || cp === 0xff70) return true;
  if (cp >= 0xac00 && cp <= 0xd7a3) return true;
  return isHanLike(text, index, cp);
}

/** CJK for tidying: no Hangul and no half-width form. */
export function isTidyCjk(text: string, index: number, cp: number): boolean {
  return cp === 0x30fc || isHanLike(text, index, cp);
}

/** A character that continues a counted word: ASCII letters and digits, any other letter, number or mark that is not CJK. */
export function isWordChar(text: string, index: number, cp: number): boolean {
  if (cp < 0x80) return isAsciiAlnum(cp);
  return letterNumberMark(text, index) && !isCountCjk(text, index, cp);
}

export function isMark(text: string, index: number, cp: number): boolean {
  return cp >= 0x300 && mark(text, index);
}

export function isWhiteSpace(text: string, index: number, cp: number): boolean {
  if (cp < 0x80) return cp === 0x20 || (cp >= 0x09 && cp <= 0x0d);
  return space(text, index);
}

export const isVariationSelector = (cp: number) => (cp >= 0xfe00 && cp <= 0xfe0f) || (cp >= 0xe0100 && cp <= 0xe01ef);
export const isSkinTone = (cp: number) => cp >= 0x1f3fb && cp <= 0x1f3ff;
export const isRegionalIndicator = (cp: number) => cp >= 0x1f1e6 && cp <= 0x1f1ff;
export const ZWJ = 0x200d;

/** Code points that take no room: white space, marks, format characters, selectors, skin tones. */
export function isInvisible(text: string, index: number, cp: number): boolean {
  if (cp < 0x80) return cp <= 0x20 || cp === 0x7f;
  return isWhiteSpace(text, index, cp) || isMark(text, index, cp) || format(text, index)
    || isVariationSelector(cp) || isSkinTone(cp) || cp === ZWJ;
}

export function isPictographic(text: string, index: number, cp: number): boolean {
  return cp >= 0xa9 && pictographic(text, index);
}

export function isEmojiPresentation(text: string, index: number): boolean {
  return presentation(text, index);
}

/** Latin for tidying: ASCII letters and digits, Latin, Greek and Cyrillic letters outside the full-width block. */
export function isTidyLatin(text: string, index: number, cp: number): boolean {
  if (cp < 0x80) return isAsciiAlnum(cp);
  if (cp >= 0xff00 && cp <= 0xffef) return false;
  return latinGreekCyrillic(text, index);
}
