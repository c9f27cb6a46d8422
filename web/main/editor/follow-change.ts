// When another version of the note takes the editor's place (another program's change,
// or its merge with text not yet saved), the caret stays with the text it was in, so the
// next key lands where the last one did and never inside what the other program wrote.
// Blocks found again in order keep the positions inside them; within each stretch that
// changed, positions before its first difference stay, positions after its last move by
// its size, and a position inside it goes to the end of the new text.
import type { Fragment, Node as PMNode } from "@tiptap/pm/model";
import { Selection } from "@tiptap/pm/state";
import { StepMap, type Mappable } from "@tiptap/pm/transform";
import { matchKeys, nodeJson } from "../../shared/markdown/index.ts";

/** One changed stretch, in the old document's positions. */
interface Change {
  from: number;
  to: number;
  size: number;
}

/** Start of each child of `doc`, and the end of the last one. */
function childStarts(doc: PMNode): number[] {
  const starts: number[] = [];
  doc.forEach((_child, offset) => starts.push(offset));
  starts.push(doc.content.size);
  return starts;
}

/**
 * Where two runs of whole blocks differ: from the first difference found from the start to
 * the first found from the end. Where the two overlap, text repeated around the change
 * ("aa" becoming "aaa", an item put in before an item that starts alike) leaves the place of
 * what was put in or taken out open; it is taken at the earliest place it can be, so that
 * the end of a line stays before it and the start of the next line after it.
 */
function difference(a: Fragment, b: Fragment): { start: number; endA: number; endB: number } | null {
  const start = a.findDiffStart(b);
  const end = a.findDiffEnd(b);
  if (start === null || end === null) return null;
  return { start: Math.min(start, end.a, end.b), endA: end.a, endB: end.b };
}

/**
 * The blocks both versions hold, in order, as pairs of child indices: the equal blocks at
 * either end, and between them the longest common run of the rest.
 */
function keptBlocks(before: PMNode, after: PMNode): (readonly [number, number])[] {
  let lo = 0;
  while (lo < before.childCount && lo < after.childCount && before.child(lo).eq(after.child(lo))) lo++;
  let oldEnd = before.childCount;
  let newEnd = after.childCount;
  while (oldEnd > lo && newEnd > lo && before.child(oldEnd - 1).eq(after.child(newEnd - 1))) {
    oldEnd--;
    newEnd--;
  }
  const keys = (doc: PMNode, from: number, to: number) => Array.from({ length: to - from }, (_, i) => nodeJson(doc.child(from + i)));
  const kept: (readonly [number, number])[] = [];
  for (let i = 0; i < lo; i++) kept.push([i, i]);
  for (const [o, n] of matchKeys(keys(before, lo, oldEnd), keys(after, lo, newEnd))) kept.push([o + lo, n + lo]);
  for (let o = oldEnd; o < before.childCount; o++) kept.push([o, o - oldEnd + newEnd]);
  return kept;
}

/** The changed stretches between two versions of a note, in order. */
function changes(before: PMNode, after: PMNode): Change[] {
  const oldStarts = childStarts(before);
  const newStarts = childStarts(after);
  const found: Change[] = [];
  let o = 0;
  let n = 0;
  // The blocks both versions hold, in order, and after them the end of both.
  for (const [keptOld, keptNew] of [...keptBlocks(before, after), [before.childCount, after.childCount] as const]) {
    const oldFrom = oldStarts[o]!;
    const oldTo = oldStarts[keptOld]!;
    const newFrom = newStarts[n]!;
    const newTo = newStarts[keptNew]!;
    o = keptOld + 1;
    n = keptNew + 1;
    if (oldFrom === oldTo && newFrom === newTo) continue;
    if (oldFrom === oldTo || newFrom === newTo) {
      found.push({ from: oldFrom, to: oldTo, size: newTo - newFrom });
      continue;
    }
    const diff = difference(before.content.cut(oldFrom, oldTo), after.content.cut(newFrom, newTo));
    if (diff) found.push({ from: oldFrom + diff.start, to: oldFrom + diff.endA, size: diff.endB - diff.start });
  }
  return found;
}

/**
 * Maps positions of `before` to `after`. Text put in right at a position inside a line goes
 * after it (the caret keeps its place in front of it); blocks put in between two blocks go
 * before the position (a selected block stays selected).
 */
function changeMapping(before: PMNode, after: PMNode): Mappable {
  const found = changes(before, after);
  const steps = new StepMap(found.flatMap((change) => [change.from, change.to - change.from, change.size]));
  const side = (pos: number): number => {
    for (const change of found) {
      if (change.from < pos && pos < change.to) return 1;
      if (change.from === pos && change.to === pos) return before.resolve(pos).parent.inlineContent ? -1 : 1;
    }
    return -1;
  };
  return {
    map: (pos) => steps.map(pos, side(pos)),
    mapResult: (pos) => steps.mapResult(pos, side(pos)),
  };
}

/** `selection`, made in `before`, as it stands in `after`. */
export function followChange(before: PMNode, after: PMNode, selection: Selection): Selection {
  const mapping = changeMapping(before, after);
  try {
    return selection.map(after, mapping);
  } catch {
    // A selection kind that cannot stand at its mapped place becomes the caret nearest to it.
    const head = Math.max(0, Math.min(mapping.map(selection.head), after.content.size));
    try {
      return Selection.near(after.resolve(head));
    } catch {
      return Selection.atStart(after);
    }
  }
}
