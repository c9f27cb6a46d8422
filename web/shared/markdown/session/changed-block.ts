// A block matched to no segment and remembered nowhere, written by the first of these that
// manages: edited in its old source, its list's old source respelled or rebuilt item by
// item, the title spelled, or written afresh.

import { blockNormalForm } from "../normal-form.ts";
import { spliceEdit, spliceTableRows } from "../splice.ts";
import { family } from "../block-kinds.ts";
import { cacheHit, defaultGap, spareAfterAnchor, type Assembler } from "./assembler.ts";
import { settle } from "./block-memory.ts";
import { addSameMarker, blockTypeName, keyNodes, SAME_MARKER, SEP, shapeOf } from "./keys.ts";
import { BLANK_LINE, toLf, withEol } from "./line-endings.ts";
import { rebuildItems } from "./list-items.ts";
import { markerOf, respell } from "./list-markers.ts";
import { comesBack, regenerateBlock, type Regenerated } from "./regenerate.ts";
import { titleSpelling } from "./title.ts";
import type { SaveStats } from "./types.ts";

interface Written {
  gap: string;
  slice: string;
}

// The markers of the lists of the same family either side, which this list must not use:
// two lists side by side with one marker read as one list.
interface Neighbours {
  prev: string | null;
  next: string | null;
}

export function writeChanged(a: Assembler, i: number): Written {
  const group = a.groups[i]!;
  const block = group[group.length - 1]!;
  a.stats.changedSegments.push(i);
  const gap = defaultGap(a, i);
  const fam = family(block);
  const neighbours = neighbourMarkers(a, i, fam);
  let written: Written | null = null;
  if (!a.forced.has(i) && block.type.name !== "title") written = editedInPlace(a, i, gap);
  if (!written && fam && !a.forced.has(i)) {
    written = respelled(a, i, fam, neighbours, gap);
    if (!written && a.granularity === "item") written = rebuiltByItem(a, i, neighbours, gap);
  }
  if (!written && block.type.name === "title") written = spelledTitle(a, i, gap);
  if (!written) {
    const r = regenerateBlock(block, a.refs, neighbours);
    written = { gap: (!a.forced.has(i) && gapInPlace(a, i)) || gap, slice: withEol(r.text, a.session.eol) };
    a.stats.generated++;
    countKind(a.stats, r.kind);
  }
  if (block.type.name === "table") written.gap = tableGap(a, i) ?? written.gap;
  const split = filledEmpty(a, i);
  if (split) {
    written.gap = split.front;
    a.gapLeft.set(i + 1, split.back);
  }
  return written;
}

// A block typed into one of the empty paragraphs before the next block (blank lines in the
// file, some holding spaces) stands on that blank line: the lines before it stay before it,
// the rest after it, each as written. Null where the block took no such place.
export function filledEmpty(a: Assembler, i: number): { front: string; back: string } | null {
  const next = a.groups[i + 1];
  const anchor = i > 0 ? a.oldFor.get(i - 1) : -1;
  if (!next || anchor === undefined) return null;
  const own = blockKeyOf(a.keys.at(i + 1));
  const spare = a.spares.find((s) => !s.used && s.index === anchor + 1 && blockKeyOf(s.seg.key) === own);
  if (!spare || spare.seg.first !== (i === 0)) return null;
  const before = a.groups[i]!.length - 1;
  const had = keyNodes(spare.seg.key).length - 1;
  if (had !== before + next.length) return null;
  // Each empty paragraph is one blank line; after a block, the line ending that ends it and
  // one blank line come first.
  const lines = spare.seg.gap.match(/[^\r\n]*(?:\r\n|\r|\n)/g) ?? [];
  const lead = i === 0 ? 0 : 2;
  if (lines.join("") !== spare.seg.gap || lines.length !== had + lead) return null;
  const cut = before + lead;
  return { front: lines.slice(0, cut).join(""), back: a.session.eol + lines.slice(cut).join("") };
}

function neighbourMarkers(a: Assembler, i: number, fam: "bullet" | "ordered" | null): Neighbours {
  const prevOut = a.out[i - 1];
  const prev = prevOut && prevOut.marker && family(a.groups[i - 1]![a.groups[i - 1]!.length - 1]) === fam ? prevOut.marker : null;
  const nextGroup = a.groups[i + 1];
  const nextBlock = nextGroup ? nextGroup[nextGroup.length - 1]! : null;
  const next =
    nextBlock && fam && family(nextBlock) === fam && (a.oldFor.has(i + 1) || cacheHit(a, i + 1))
      ? ((nextBlock.attrs.markup as string | null) ?? null)
      : null;
  return { prev, next };
}

// A block edited in place keeps the rest of its old source; a block that only gained or
// lost empty paragraphs before it (a key typed beside it, then Backspace) keeps all of it.
function editedInPlace(a: Assembler, i: number, gap: string): Written | null {
  const group = a.groups[i]!;
  const block = group[group.length - 1]!;
  const { session, refs } = a;
  // The block itself, wherever it stood (the paragraph typed beside it may have been saved
  // in between), else the block of its type where it stood.
  const own = blockKeyOf(a.keys.at(i));
  const spare =
    a.spares.find((s) => !s.used && blockKeyOf(s.seg.key) === own) ?? spareAfterAnchor(a, i, (s) => !s.used && s.seg.type === blockTypeName(block));
  if (!spare) return null;
  const parts = keyNodes(spare.seg.key);
  let slice: string | null;
  if (blockKeyOf(spare.seg.key) === own) {
    slice = spare.seg.slice;
  } else {
    if (parts.length !== group.length) return null;
    const oldBlock = session.schema.nodeFromJSON(JSON.parse(parts[parts.length - 1]!));
    // The old block after it, where it still comes next.
    const next = a.oldFor.get(i + 1) === spare.index + 1 ? a.oldSegs[spare.index + 1] : undefined;
    slice =
      spliceEdit(spare.seg.slice, oldBlock, block, refs, session.schema, next ? next.gap + next.slice : "") ??
      (block.type.name === "table" ? spliceTableRows(spare.seg.slice, oldBlock, block, regenerateBlock(block, refs).text, refs, session.schema) : null);
    if (slice === null) return null;
    a.stats.spliced++;
  }
  spare.used = true;
  a.writtenFrom[i] = spare.index;
  const keptGap = a.gapLeft.get(i) ?? (spare.seg.first === (i === 0) ? withEmpties(spare.seg.gap, group.length - parts.length, i === 0, session.eol) : null);
  return { gap: keptGap ?? gap, slice };
}

// A block written afresh where a block of its type stood keeps the gap that block had: a
// heading or a list right under the block before it stays right under it. (Where that no
// longer reads back, the repair writes it forced, with the default gap.)
function gapInPlace(a: Assembler, i: number): string | null {
  const group = a.groups[i]!;
  const spare = spareAfterAnchor(a, i, (s) => !s.used && s.seg.type === blockTypeName(group[group.length - 1]!));
  if (!spare || spare.seg.first !== (i === 0)) return null;
  return withEmpties(spare.seg.gap, group.length - keyNodes(spare.seg.key).length, i === 0, a.session.eol);
}

// The key of a group's block alone, without the empty paragraphs before it.
const blockKeyOf = (key: string) => key.slice(key.lastIndexOf(SEP) + 1);

// A block's old gap with `added` empty paragraphs more (or fewer) before it: one line
// ending each. Null where the gap has no blank line to add them to (a list right under a
// paragraph) or too few to take them from.
function withEmpties(gap: string, added: number, first: boolean, eol: string): string | null {
  if (added === 0) return gap;
  if (added > 0) return first || BLANK_LINE.test(gap) ? gap + eol.repeat(added) : null;
  let out = gap;
  for (let n = 0; n < -added; n += 1) {
    const shorter = out.replace(/(?:\r\n|\r|\n)[ \t]*$/, "");
    if (shorter === out) return null;
    out = shorter;
  }
  return first || BLANK_LINE.test(out) ? out : null;
}

// A list whose items are all as they were, with the marker changed or needing a change (a
// list of the same family now beside it): the old source, respelled.
function respelled(a: Assembler, i: number, fam: "bullet" | "ordered", neighbours: Neighbours, gap: string): Written | null {
  const group = a.groups[i]!;
  const block = group[group.length - 1]!;
  const { session, spares } = a;
  const key = a.keys.at(i);
  settle(session, shapeOf(group));
  const toggled = key.includes(SAME_MARKER) ? key.replace(SAME_MARKER, "") : addSameMarker(key);
  let oldText: string | null = null;
  for (const s of spares) {
    if (s.seg.key === toggled || s.seg.key === key) {
      oldText = s.seg.slice;
      break;
    }
  }
  if (oldText === null) {
    const cached = session.cache.get(toggled) ?? session.cache.get(key);
    if (cached && cached.length) oldText = cached[0]!.slice;
  }
  if (oldText === null) return null;
  const lf = toLf(oldText);
  const current = markerOf(lf);
  const allowed = fam === "ordered" ? [".", ")"] : ["-", "*", "+"];
  const ok = (m: string) => m !== neighbours.prev && m !== neighbours.next;
  const marker = current && ok(current) ? current : (allowed.find(ok) ?? null);
  if (!current || !marker) return null;
  const candidate = marker === current ? lf : respell(lf, fam === "ordered", marker);
  if (!comesBack(candidate, blockNormalForm(block), a.refs, session.schema)) return null;
  a.stats.respelled++;
  return { gap, slice: withEol(candidate, session.eol) };
}

function rebuiltByItem(a: Assembler, i: number, neighbours: Neighbours, gap: string): Written | null {
  const group = a.groups[i]!;
  const block = group[group.length - 1]!;
  const spare = a.spares.find((s) => !s.used && s.seg.type === block.type.name && s.seg.items);
  if (!spare) return null;
  const rebuilt = rebuildItems(block, spare.seg, a.refs);
  if (rebuilt === null || (neighbours.prev && markerOf(rebuilt) === neighbours.prev)) return null;
  spare.used = true;
  a.writtenFrom[i] = spare.index;
  a.stats.itemLevel++;
  return { gap: spare.seg.first === (i === 0) ? spare.seg.gap : gap, slice: withEol(rebuilt, a.session.eol) };
}

function spelledTitle(a: Assembler, i: number, gap: string): Written {
  const group = a.groups[i]!;
  const block = group[group.length - 1]!;
  const oldSegs = a.oldSegs;
  const oldFirst = oldSegs[0] && oldSegs[0].type === "title" ? oldSegs[0] : null;
  const r = titleSpelling(block, oldFirst ? oldFirst.slice : null, a.refs);
  a.stats.generated++;
  countKind(a.stats, r.kind);
  return { gap: i === 0 && oldFirst ? oldFirst.gap : gap, slice: withEol(r.text, a.session.eol) };
}

// A changed table where a table of as many nodes stood keeps the gap before it.
function tableGap(a: Assembler, i: number): string | null {
  const group = a.groups[i]!;
  const spare = spareAfterAnchor(a, i, () => true);
  return spare && spare.seg.type === "table" && keyNodes(spare.seg.key).length === group.length ? spare.seg.gap : null;
}

function countKind(stats: SaveStats, kind: Regenerated["kind"]): void {
  if (kind === "unescaped") stats.unescaped++;
  else if (kind === "someEscapes") stats.someEscapes++;
  else if (kind === "noHints") stats.noHints++;
  else stats.blockCanonical++;
}
