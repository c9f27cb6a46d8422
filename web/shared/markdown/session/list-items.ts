// A changed list rebuilt item by item: the items still in the list keep their source and
// the gaps between them, only new items are written, in the old list's marker.

import type { Node as PMNode } from "@tiptap/pm/model";
import { matchKeys } from "../match-keys.ts";
import { blockNormalForm } from "../normal-form.ts";
import type { ReferenceMap } from "../parse.ts";
import { spliceEdit } from "../splice.ts";
import { nodeJson } from "./keys.ts";
import { BLANK_LINE, toLf } from "./line-endings.ts";
import { leadingNumber, markerOf, renumber, respell } from "./list-markers.ts";
import { comesBack, regenerateBlock } from "./regenerate.ts";
import type { ItemSegment, Segment } from "./types.ts";

export function rebuildItems(list: PMNode, spare: Segment, refs: ReferenceMap): string | null {
  const oldItems = spare.items!;
  const newItems: PMNode[] = [];
  list.forEach((c) => newItems.push(c));
  const pairs = matchKeys(
    oldItems.map((i) => i.key),
    newItems.map(nodeJson),
  );
  if (!pairs.length) return null;
  const matchOf = new Map<number, number>();
  for (const [o, n] of pairs) matchOf.set(n, o);
  const loose = oldItems.slice(1).some((it) => BLANK_LINE.test(it.gap));
  const oldMarker = markerOf(toLf(oldItems[0]!.slice));
  if (!oldMarker) return null;
  const ordered = list.type.name === "orderedList";
  const nums = oldItems.map((i) => leadingNumber(i.slice));
  const firstNum = Number(nums[0]);
  const consecutive = ordered && nums.every((n, i) => n !== null && Number(n) === firstNum + i);
  const allEqual = ordered && nums.length > 1 && nums.every((n) => n !== null && n === nums[0]);
  const start = (list.attrs.start as number) ?? 1;
  // Between two matched items, the old items left are taken one for one as edited into the
  // new items there: each keeps its source where the edit can be carried into it, and the
  // line endings either side of it.
  const replaced = new Map<number, number>();
  for (const [keptOld, keptNew, nextOld, nextNew] of between(pairs, oldItems.length, newItems.length)) {
    for (let k = 1; keptOld + k < nextOld && keptNew + k < nextNew; k++) replaced.set(keptNew + k, keptOld + k);
  }
  const schema = list.type.schema;
  let out = "";
  let prevOld = -2;
  let prevNumber = start - 1;
  for (let i = 0; i < newItems.length; i++) {
    const o = matchOf.get(i);
    const was = o ?? replaced.get(i);
    let text: string;
    let number = prevNumber + 1;
    // An edited item that would need a new number is written afresh.
    const renumbered = ordered && consecutive && was !== undefined && Number(nums[was]) !== start + i;
    const edited = o === undefined && was !== undefined && !renumbered ? editedItem(list, oldItems[was]!, nums[was] ?? null, newItems[i]!, refs) : null;
    if (edited !== null) {
      text = edited;
      number = ordered ? Number(nums[was!]) : number;
    } else if (o !== undefined) {
      text = toLf(oldItems[o]!.slice);
      if (ordered) {
        const had = nums[o];
        number = had !== null ? Number(had) : number;
        if (consecutive && had !== null && Number(had) !== start + i) {
          const renumbered = renumber(text, had!, start + i);
          if (renumbered === null) return null;
          text = renumbered;
          number = start + i;
        }
      }
    } else {
      const itemStart = ordered ? (allEqual ? Number(nums[0]) : i === 0 ? start : prevNumber + 1) : 1;
      const one = list.type.create({ ...list.attrs, start: itemStart }, newItems[i]!);
      const generated = regenerateBlock(one, refs).text;
      text = respell(generated, ordered, oldMarker);
      if (allEqual && ordered) {
        const n = leadingNumber(text);
        if (n !== null && n !== nums[0]) text = text.replace(/^([ \t]*)\d+/, `$1${nums[0]}`);
      }
      number = itemStart;
    }
    if (i > 0) {
      if (was !== undefined && prevOld >= 0 && was === prevOld + 1) out += toLf(oldItems[was]!.gap);
      else out += loose ? "\n\n" : "\n";
    }
    out += text;
    prevOld = was ?? -2;
    prevNumber = number;
  }
  return comesBack(out, blockNormalForm(list), refs, schema) ? out : null;
}

// The stretches between matched items: [old, new] of the match before (-1 for the start) and
// of the match after (the lengths for the end).
function between(pairs: [number, number][], oldCount: number, newCount: number): [number, number, number, number][] {
  const out: [number, number, number, number][] = [];
  let prev: [number, number] = [-1, -1];
  for (const pair of [...pairs, [oldCount, newCount] as [number, number]]) {
    out.push([prev[0], prev[1], pair[0], pair[1]]);
    prev = pair;
  }
  return out;
}

// An item's old source with the edit that made the new item carried into it, or null.
function editedItem(list: PMNode, old: ItemSegment, num: string | null, item: PMNode, refs: ReferenceMap): string | null {
  const schema = list.type.schema;
  const attrs = list.type.name === "orderedList" && num !== null ? { ...list.attrs, start: Number(num) } : list.attrs;
  const oldList = list.type.create(attrs, schema.nodeFromJSON(JSON.parse(old.key)));
  return spliceEdit(toLf(old.slice), oldList, list.type.create(attrs, item), refs, schema);
}
