// Assembling a candidate: each block written from the old segment matched to it, from one
// the memory holds under its key, or as a changed block, with the gaps between them chosen.

import { family } from "../block-kinds.ts";
import { cacheHit, defaultGap, OutputSegment, spareAfterAnchor, type Assembler, type Assembly } from "./assembler.ts";
import { settle } from "./block-memory.ts";
import { filledEmpty, writeChanged } from "./changed-block.ts";
import { blockTypeName, shapeOf } from "./keys.ts";
import { BLANK_LINE, toLf } from "./line-endings.ts";
import { markerOf } from "./list-markers.ts";
import type { Segment } from "./types.ts";

const GAP_KEEP_TYPES = new Set(["heading", "title", "codeBlock", "horizontalRule", "rawBlock:math", "rawBlock:refdef"]);

export function assemble(a: Assembler): Assembly {
  const { session, groups, keys, stats, out } = a;
  let text = session.bom + session.frontMatter;
  for (let i = 0; i < groups.length; i++) {
    const group = groups[i]!;
    const block = group[group.length - 1]!;
    const prevOut = out[i - 1];
    const reused = reusedSegment(a, i);
    const seg = reused ? reused.seg : null;
    const { gap, slice } = reused ? { gap: reusedGap(a, i, reused.seg, reused.matchedIndex), slice: reused.seg.slice } : writeChanged(a, i);
    const outSeg = new OutputSegment(
      keys,
      i,
      gap,
      slice,
      blockTypeName(block),
      prevOut ? prevOut.type : null,
      family(block) ? (seg && seg.slice === slice && seg.marker !== undefined ? seg.marker : markerOf(toLf(slice))) : null,
      reused && reused.matchedIndex !== undefined ? reused.seg : undefined,
    );
    if (seg && seg.items && seg.ordered !== undefined) {
      outSeg.items = seg.items;
      outSeg.ordered = seg.ordered;
    }
    out.push(outSeg);
    text += gap + slice;
  }
  let trailing: string;
  if (session.hadBlocks) trailing = out.length ? session.trailing : session.emptyBody;
  else if (out.length) trailing = session.eol;
  else trailing = session.trailing;
  stats.trailing = trailing;
  return { text: text + trailing, segments: out, trailing };
}

// The old segment a block is written from whole: the one matched to it, or one the memory
// holds under its key, after the same block where there is one.
function reusedSegment(a: Assembler, i: number): { seg: Segment; matchedIndex: number | undefined } | null {
  const matchedIndex = a.oldFor.get(i);
  const back = matchedIndex !== undefined && i > 0 && a.writtenFrom[i - 1] !== matchedIndex - 1 ? spellingBeside(a, i, a.oldSegs[matchedIndex]!) : null;
  if (back) {
    a.stats.fromCache++;
    a.stats.changedSegments.push(i);
    return { seg: back, matchedIndex: undefined };
  }
  if (matchedIndex !== undefined) {
    a.writtenFrom[i] = matchedIndex;
    a.stats.reused++;
    return { seg: a.oldSegs[matchedIndex]!, matchedIndex };
  }
  if (!cacheHit(a, i)) return null;
  const list = a.session.cache.get(a.keys.at(i))!;
  const prevKey = a.keys.pred(i);
  const after = list.find((s) => s.predKey === prevKey);
  // Where a block of its type stood, or on a blank line it was typed into, a block the
  // memory knows only from another place (the same text typed into two blocks in turn) is
  // written for this place, not the other one's source and gap brought back.
  const block = a.groups[i]![a.groups[i]!.length - 1]!;
  if (!after && (spareAfterAnchor(a, i, (s) => !s.used && s.seg.type === blockTypeName(block)) || filledEmpty(a, i))) return null;
  const seg = after ?? list[0]!;
  a.stats.fromCache++;
  a.stats.changedSegments.push(i);
  return { seg, matchedIndex: undefined };
}

// A block written anew only because the block before it changed (a paragraph that would
// have joined the list typed into) goes back to the spelling it had beside the block now
// before it, as the memory holds it, when that block comes back.
function spellingBeside(a: Assembler, i: number, matched: Segment): Segment | null {
  const prevKey = a.keys.pred(i);
  if (matched.predKey === prevKey) return null;
  settle(a.session, shapeOf(a.groups[i]!));
  const remembered = a.session.cache.get(a.keys.at(i))?.find((s) => s.predKey === prevKey);
  return remembered && remembered.slice !== matched.slice ? remembered : null;
}

function reusedGap(a: Assembler, i: number, seg: Segment, matchedIndex: number | undefined): string {
  const { session, keys } = a;
  const isFirst = i === 0;
  const prevOut = a.out[i - 1];
  // Two blocks still side by side keep the gap between them as written, also after an
  // edit to the first of them: the gap remembered for the pair may be another place's
  // ("\n \n" against "\n\n"), and a list that interrupts a paragraph has none at all.
  // A block that was first has nothing it stood beside: a new block before it is no
  // neighbour of old, and the empty gap of a note's first block would glue the two.
  if (matchedIndex !== undefined && matchedIndex > 0 && i > 0 && a.writtenFrom[i - 1] === matchedIndex - 1) return seg.gap;
  settle(session, shapeOf(a.groups[i]!));
  const remembered = session.gaps.get(keys.at(i))?.get(keys.pred(i));
  if (remembered !== undefined) return remembered;
  const keep =
    seg.first === isFirst &&
    (isFirst ||
      BLANK_LINE.test(seg.gap) ||
      (prevOut !== undefined && prevOut.key === seg.predKey) ||
      (prevOut !== undefined && prevOut.type === seg.predType && GAP_KEEP_TYPES.has(prevOut.type)));
  if (keep) return seg.gap;
  a.stats.regeneratedGaps++;
  return defaultGap(a, i);
}
