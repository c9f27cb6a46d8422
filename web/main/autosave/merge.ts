// Reconciling the editor's text with a version another program wrote meanwhile.
// Only the one case that is safe to do silently is merged: the other side added
// text after everything both sides share. Anything else is left to the caller,
// which keeps the other version as a separate note.

const isBlank = (text: string) => text.trim() === "";

/**
 * The text that keeps both sides, or null when they cannot be reconciled.
 * `base` is the version both started from, `local` the editor's, `theirs` the disk's.
 */
export function mergeThreeWay(base: string, local: string, theirs: string): string | null {
  if (theirs === local || isBlank(theirs)) return local;
  if (isBlank(local)) return theirs;
  const shared = base.trimEnd();
  const tail = theirs.startsWith(shared) ? theirs.slice(shared.length) : null;
  // Only whole lines count as appended: words added to the shared last line are an edit of that line.
  if (tail !== null && (shared === "" || isBlank(tail) || /^[ \t]*\r?\n/.test(tail))) {
    // The tail may already be there: a capture appended to both, or this very merge saved before.
    if (isBlank(tail) || local.endsWith(tail)) return local;
    if (shared === "") return `${local.trimEnd()}\n\n${tail.trimStart()}`;
    const kept = local.replace(/[ \t]+$/, "");
    return kept.endsWith("\n") && tail.startsWith("\n") ? kept + tail.slice(1) : kept + tail;
  }
  return local === base ? theirs : null;
}
