// Matching the document being saved against the segments last written: which old segment
// each group is, and which old segments are left over for changed blocks to be edited from.

import type { Node as PMNode } from "@tiptap/pm/model";
import { matchKeys } from "../match-keys.ts";
import type { ReferenceMap } from "../parse.ts";
import { groupKey } from "./keys.ts";
import { sameReferences } from "./references.ts";
import type { Segment } from "./types.ts";

// The keys of the document being saved, each worked out when first read.
export class DocKeys {
  private readonly memo: (string | undefined)[] = [];
  private readonly refsSeen = new Map<ReferenceMap, boolean>();

  constructor(
    readonly groups: PMNode[][],
    readonly refs: ReferenceMap,
  ) {}

  prevOf(i: number): PMNode | null {
    const g = i > 0 ? this.groups[i - 1] : undefined;
    return g ? g[g.length - 1]! : null;
  }

  at(i: number): string {
    return (this.memo[i] ??= groupKey(this.groups[i]!, this.prevOf(i), this.refs));
  }

  pred(i: number): string {
    return i > 0 ? this.at(i - 1) : "";
  }

  // The old segment was made from these very nodes after the same block with the same
  // definitions, so its key is this group's: neither needs writing out.
  sameNodes(seg: Segment, i: number): boolean {
    const had = seg.group;
    const group = this.groups[i]!;
    if (!had || had.length !== group.length || seg.prev !== this.prevOf(i)) return false;
    for (let k = 0; k < had.length; k++) if (had[k] !== group[k]) return false;
    const refs = seg.refs;
    if (!refs) return false;
    if (refs === this.refs) return true;
    let same = this.refsSeen.get(refs);
    if (same === undefined) {
      same = sameReferences(refs, this.refs);
      this.refsSeen.set(refs, same);
    }
    return same;
  }
}

// matchKeys over the segments and the document's groups, where a group still made of the
// segment's own nodes matches without either key being written out. Identical nodes have
// equal keys, so the pairs are the ones matchKeys finds on all the keys.
function matchGroups(oldSegs: Segment[], keys: DocKeys, forced: Set<number>): [number, number][] {
  const m = oldSegs.length;
  const n = keys.groups.length;
  const newKey = (i: number) => (forced.has(i) ? `\u0000forced${i}` : keys.at(i));
  const same = (o: number, i: number) => !forced.has(i) && (keys.sameNodes(oldSegs[o]!, i) || oldSegs[o]!.key === keys.at(i));
  const pairs: [number, number][] = [];
  let lo = 0;
  while (lo < m && lo < n && same(lo, lo)) {
    pairs.push([lo, lo]);
    lo++;
  }
  let oe = m;
  let ne = n;
  const tail: [number, number][] = [];
  while (oe > lo && ne > lo && same(oe - 1, ne - 1)) {
    oe--;
    ne--;
    tail.push([oe, ne]);
  }
  if (oe > lo && ne > lo) {
    const oldKeys: string[] = [];
    const newKeys: string[] = [];
    for (let o = lo; o < oe; o++) oldKeys.push(oldSegs[o]!.key);
    for (let i = lo; i < ne; i++) newKeys.push(newKey(i));
    for (const [o, i] of matchKeys(oldKeys, newKeys)) pairs.push([o + lo, i + lo]);
  }
  for (let k = tail.length - 1; k >= 0; k--) pairs.push(tail[k]!);
  return pairs;
}

// An old segment matched to no group.
export interface Spare {
  seg: Segment;
  index: number;
  used: boolean;
}

export interface Matched {
  // The old segment matched to group n.
  get(n: number): number | undefined;
  has(n: number): boolean;
}

export function matchSegments(oldSegs: Segment[], keys: DocKeys, forced: Set<number>): { oldFor: Matched; spares: Spare[] } {
  const pairs = matchGroups(oldSegs, keys, forced);
  // The old segment matched to each group, and which old ones are matched: one slot each.
  const matchedTo = new Int32Array(keys.groups.length).fill(-1);
  const matchedOld = new Uint8Array(oldSegs.length);
  for (const [o, n] of pairs) {
    matchedTo[n] = o;
    matchedOld[o] = 1;
  }
  const oldFor: Matched = {
    get: (n: number): number | undefined => (matchedTo[n]! >= 0 ? matchedTo[n] : undefined),
    has: (n: number): boolean => matchedTo[n]! >= 0,
  };
  const spares: Spare[] = [];
  oldSegs.forEach((seg, index) => {
    if (!matchedOld[index]) spares.push({ seg, index, used: false });
  });
  return { oldFor, spares };
}
