// Sort orders shared by the sidebar, the palette and the start-up choice of note.
const collator = new Intl.Collator("zh-Hans-CN-u-co-pinyin", { numeric: true, sensitivity: "base" });

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;

/**
 * Code-point order, which is the byte order of UTF-8, read straight from the UTF-16 code units:
 * the palette and the sidebar compare paths of notes saved in the same second many thousand
 * times a key, and taking each path apart into code points made garbage of every comparison.
 */
export function compareCodePoints(a: string, b: string): number {
  const length = Math.min(a.length, b.length);
  let at = 0;
  while (at < length && a.charCodeAt(at) === b.charCodeAt(at)) at += 1;
  // A string that is the start of the other has fewer code points too.
  if (at === length) return a.length === b.length ? 0 : a.length < b.length ? -1 : 1;
  // Units that differ right after a high surrogate may differ inside its pair.
  if (at > 0 && isHighSurrogate(a.charCodeAt(at - 1))) {
    const left = a.codePointAt(at - 1)!;
    const right = b.codePointAt(at - 1)!;
    if (left !== right) return left < right ? -1 : 1;
  }
  return a.codePointAt(at)! < b.codePointAt(at)! ? -1 : 1;
}

/** Folder names and note titles: pinyin order for Chinese, numbers by value, case and accents ignored. */
export function compareNames(a: string, b: string): number {
  return collator.compare(a, b) || compareCodePoints(a, b);
}

/** Note rows, newest first; equal times by path in code-point order. */
export function compareNewest(a: { mtime: number; path: string }, b: { mtime: number; path: string }): number {
  return b.mtime - a.mtime || compareCodePoints(a.path, b.path);
}
