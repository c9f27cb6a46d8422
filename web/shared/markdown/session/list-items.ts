// A changed list rebuilt item by item: the items still in the list keep their source and
// the gaps between them, only new items are written, in the old list's marker.

import type { Node as PMNode } from "@tiptap/pm/model";
import { matchKeys } from "../match-keys.ts";
import { blockNormalForm } from "../normal-form.ts";
import type { ReferenceMap } from "../parse.ts";
import { nodeJson } from "./keys.ts";
import { BLANK_LINE, toLf } from "./line-endings.ts";
import { leadingNumber, markerOf, renumber, respell } from "./list-markers.ts";
import { comesBack, regenerateBlock } from "./regenerate.ts";
import type { Segment } from "./types.ts";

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
  let out = "";
  let prevOld = -2;
  let prevNumber = start - 1;
  for (let i = 0; i < newItems.length; i++) {
    const o = matchOf.get(i);
    let text: string;
    let number = prevNumber + 1;
    if (o !== undefined) {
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
      if (o !== undefined && prevOld >= 0 && o === prevOld + 1) out += toLf(oldItems[o]!.gap);
      else out += loose ? "\n\n" : "\n";
    }
    out += text;
    prevOld = o ?? -2;
    prevNumber = number;
  }
  return comesBack(out, blockNormalForm(list), refs, list.type.schema) ? out : null;
}
