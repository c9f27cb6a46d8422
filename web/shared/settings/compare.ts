// Sort orders shared by the sidebar, the palette and the start-up choice of note.
const collator = new Intl.Collator("zh-Hans-CN-u-co-pinyin", { numeric: true, sensitivity: "base" });

export function compareCodePoints(a: string, b: string): number {
  const left = [...a];
  const right = [...b];
  const length = Math.min(left.length, right.length);
  for (let index = 0; index < length; index += 1) {
    const difference = (left[index] as string).codePointAt(0)! - (right[index] as string).codePointAt(0)!;
    if (difference !== 0) return difference < 0 ? -1 : 1;
  }
  return left.length === right.length ? 0 : left.length < right.length ? -1 : 1;
}

/** Folder names and note titles: pinyin order for Chinese, numbers by value, case and accents ignored. */
export function compareNames(a: string, b: string): number {
  return collator.compare(a, b) || compareCodePoints(a, b);
}

/** Note rows, newest first; equal times by path in code-point order. */
export function compareNewest(a: { mtime: number; path: string }, b: { mtime: number; path: string }): number {
  return b.mtime - a.mtime || compareCodePoints(a.path, b.path);
}
