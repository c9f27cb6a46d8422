// The lossless round trip: untouched blocks go back to the file byte for byte from the
// slices remembered when the note was opened; only changed blocks are generated, and the
// whole result is parsed again and compared before it is handed to the save.

import { type Node as PMNode } from "@tiptap/pm/model";
import { blockNormalForm, markdownNormalForm } from "./normal-form.ts";
import { matchKeys } from "./match-keys.ts";
import { spliceEdit, spliceTableRows } from "./splice.ts";
import { parseMarkdown, type ReferenceMap } from "./parse.ts";
import { canonicalMarkdown } from "./serialize.ts";
import { remember, settle } from "./session/block-memory.ts";
import { documentGroups, groupNormalForm, sameGroup } from "./session/groups.ts";
import { addSameMarker, blockTypeName, family, groupKey, nodeJson, REFS, SAME_MARKER, SEP, shapeOf } from "./session/keys.ts";
import { KeyedSegment } from "./session/keyed-segments.ts";
import { BLANK_LINE, splitBodyLines, toLf, withEol } from "./session/line-endings.ts";
import { rebuildItems } from "./session/list-items.ts";
import { markerOf, respell } from "./session/list-markers.ts";
import { openInternal, segmentsOf } from "./session/open.ts";
import { documentReferences, sameReferences } from "./session/references.ts";
import { regenerateBlock, type Regenerated } from "./session/regenerate.ts";
import { titleSpelling } from "./session/title.ts";
import type { ItemSegment, MarkdownSession, SaveStats, Segment, SerializeMarkdownOptions } from "./session/types.ts";

export { documentGroups, documentReferences, nodeJson, regenerateBlock };
export { lineEndingStyle } from "./session/line-endings.ts";
export { markdownTitleText, noteDocument, openMarkdownSession } from "./session/open.ts";
export { adoptDocument } from "./session/adopt.ts";
export { titleLine } from "./session/title.ts";
export type { ItemSegment, MarkdownSession, SaveMode, SaveStats, Segment, SerializeMarkdownOptions } from "./session/types.ts";

// ---------------------------------------------------------------------------
// C. Assembling a candidate

// A segment of the candidate: its keys are the document's, read from `DocKeys`.
class OutputSegment implements Segment {
  items?: ItemSegment[];
  ordered?: boolean;

  constructor(
    readonly keys: DocKeys,
    readonly index: number,
    readonly gap: string,
    readonly slice: string,
    readonly type: string,
    readonly predType: string | null,
    readonly marker: string | null,
    // The old segment matched to this one.
    readonly from: Segment | undefined,
  ) {}

  get first(): boolean {
    return this.index === 0;
  }
  get key(): string {
    return this.keys.at(this.index);
  }
  get predKey(): string {
    return this.keys.pred(this.index);
  }
  get group(): PMNode[] {
    return this.keys.groups[this.index]!;
  }
  get prev(): PMNode | null {
    return this.keys.prevOf(this.index);
  }
  get refs(): ReferenceMap {
    return this.keys.refs;
  }
}

interface Assembly {
  text: string;
  segments: OutputSegment[];
  trailing: string;
}

function emptyStats(): SaveStats {
  return {
    mode: "lossless",
    reused: 0,
    fromCache: 0,
    itemLevel: 0,
    generated: 0,
    unescaped: 0,
    someEscapes: 0,
    noHints: 0,
    blockCanonical: 0,
    regeneratedGaps: 0,
    repairs: 0,
    respelled: 0,
    spliced: 0,
    changedSegments: [],
    trailing: "",
    unrepresentable: [],
    check: "full",
  };
}

function countKind(stats: SaveStats, kind: Regenerated["kind"]): void {
  if (kind === "unescaped") stats.unescaped++;
  else if (kind === "someEscapes") stats.someEscapes++;
  else if (kind === "noHints") stats.noHints++;
  else stats.blockCanonical++;
}

const GAP_KEEP_TYPES = new Set(["heading", "title", "codeBlock", "horizontalRule", "rawBlock:math", "rawBlock:refdef"]);

// The keys of the document being saved, each worked out when first read.
class DocKeys {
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

function assemble(
  session: MarkdownSession,
  groups: PMNode[][],
  keys: DocKeys,
  forced: Set<number>,
  granularity: "block" | "item",
  refs: ReferenceMap,
  stats: SaveStats,
): Assembly {
  const eol = session.eol;
  const hasFm = session.frontMatter !== "";
  const oldSegs = session.segments;
  const pairs = matchGroups(oldSegs, keys, forced);
  // The old segment matched to each group, and which old ones are matched: one slot each.
  const matchedTo = new Int32Array(groups.length).fill(-1);
  const matchedOld = new Uint8Array(oldSegs.length);
  for (const [o, n] of pairs) {
    matchedTo[n] = o;
    matchedOld[o] = 1;
  }
  const oldFor = {
    get: (n: number): number | undefined => (matchedTo[n]! >= 0 ? matchedTo[n] : undefined),
    has: (n: number): boolean => matchedTo[n]! >= 0,
  };
  const spares: { seg: Segment; index: number; used: boolean }[] = [];
  oldSegs.forEach((seg, index) => {
    if (!matchedOld[index]) spares.push({ seg, index, used: false });
  });
  const cacheHit = (i: number) => {
    if (forced.has(i) || oldFor.has(i)) return false;
    settle(session, shapeOf(groups[i]!));
    return session.cache.has(keys.at(i));
  };
  const out: OutputSegment[] = [];
  // The old segment each block was written from: matched whole, or edited in its old source.
  const writtenFrom = new Int32Array(groups.length).fill(-1);
  let text = session.bom + session.frontMatter;

  for (let i = 0; i < groups.length; i++) {
    const group = groups[i]!;
    const block = group[group.length - 1]!;
    const isFirst = i === 0;
    const prevOut = out[i - 1];
    const empties = group.length - 1;
    const defaultGap = () => withEol("\n".repeat(isFirst ? empties + (hasFm ? 1 : 0) : 2 + empties), eol);
    let seg: Segment | null = null;
    let matchedIndex: number | undefined = oldFor.get(i);
    if (matchedIndex !== undefined) {
      seg = oldSegs[matchedIndex]!;
      writtenFrom[i] = matchedIndex;
      stats.reused++;
    } else if (cacheHit(i)) {
      const list = session.cache.get(keys.at(i))!;
      const prevKey = keys.pred(i);
      seg = list.find((s) => s.predKey === prevKey) ?? list[0]!;
      stats.fromCache++;
      stats.changedSegments.push(i);
    }
    let gap: string;
    let slice: string;
    let items: ItemSegment[] | undefined;
    let ordered: boolean | undefined;
    if (seg) {
      slice = seg.slice;
      items = seg.items;
      ordered = seg.ordered;
      const adjacent = matchedIndex !== undefined && i > 0 && writtenFrom[i - 1] === matchedIndex - 1;
      // Two blocks still side by side keep the gap between them as written, also after an
      // edit to the first of them: the gap remembered for the pair may be another place's
      // ("\n \n" against "\n\n"), and a list that interrupts a paragraph has none at all.
      if (!adjacent) settle(session, shapeOf(group));
      const remembered = adjacent ? undefined : session.gaps.get(keys.at(i))?.get(keys.pred(i));
      if (adjacent) gap = seg.gap;
      else if (remembered !== undefined) gap = remembered;
      else {
        const keep =
          seg.first === isFirst &&
          (isFirst ||
            adjacent ||
            BLANK_LINE.test(seg.gap) ||
            (prevOut !== undefined && prevOut.key === seg.predKey) ||
            (prevOut !== undefined && prevOut.type === seg.predType && GAP_KEEP_TYPES.has(prevOut.type)));
        if (keep) gap = seg.gap;
        else {
          gap = defaultGap();
          stats.regeneratedGaps++;
        }
      }
    } else {
      stats.changedSegments.push(i);
      gap = defaultGap();
      slice = "";
      let done = false;
      const fam = family(block);
      const prevMarker = prevOut && prevOut.marker && family(groups[i - 1]![groups[i - 1]!.length - 1]) === fam ? prevOut.marker : null;
      const nextGroup = groups[i + 1];
      const nextBlock = nextGroup ? nextGroup[nextGroup.length - 1]! : null;
      const nextMarker =
        nextBlock && fam && family(nextBlock) === fam && (oldFor.has(i + 1) || cacheHit(i + 1))
          ? ((nextBlock.attrs.markup as string | null) ?? null)
          : null;
      // A block edited in place keeps the rest of its old source.
      if (!forced.has(i) && block.type.name !== "title") {
        const anchor = i > 0 ? oldFor.get(i - 1) : -1;
        const spare =
          anchor === undefined ? undefined : spares.find((s) => !s.used && s.index === anchor + 1 && s.seg.type === blockTypeName(block));
        const parts = spare ? spare.seg.key.split(REFS)[0]!.replace(SAME_MARKER, "").split(SEP) : [];
        if (spare && parts.length === group.length) {
          const oldBlock = session.schema.nodeFromJSON(JSON.parse(parts[parts.length - 1]!));
          const spliced =
            spliceEdit(spare.seg.slice, oldBlock, block, refs, session.schema) ??
            (block.type.name === "table" ? spliceTableRows(spare.seg.slice, oldBlock, block, regenerateBlock(block, refs).text, refs, session.schema) : null);
          if (spliced !== null) {
            spare.used = true;
            writtenFrom[i] = spare.index;
            slice = spliced;
            if (spare.seg.first === isFirst) gap = spare.seg.gap;
            stats.spliced++;
            done = true;
          }
        }
      }
      if (!done && fam && !forced.has(i)) {
        // a. Marker respelling.
        const key = keys.at(i);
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
        if (oldText !== null) {
          const lf = toLf(oldText);
          const current = markerOf(lf);
          const allowed = fam === "ordered" ? [".", ")"] : ["-", "*", "+"];
          const ok = (m: string) => m !== prevMarker && m !== nextMarker;
          const marker = current && ok(current) ? current : (allowed.find(ok) ?? null);
          if (current && marker) {
            const candidate = marker === current ? lf : respell(lf, fam === "ordered", marker);
            const { doc } = parseMarkdown(candidate, { references: refs, schema: session.schema });
            if (doc.childCount === 1 && blockNormalForm(doc.firstChild!) === blockNormalForm(block)) {
              slice = withEol(candidate, eol);
              stats.respelled++;
              done = true;
            }
          }
        }
        // b. Item-level rebuild.
        if (!done && granularity === "item") {
          const spare = spares.find((s) => !s.used && s.seg.type === block.type.name && s.seg.items);
          if (spare) {
            const rebuilt = rebuildItems(block, spare.seg, refs);
            if (rebuilt !== null && !(prevMarker && markerOf(rebuilt) === prevMarker)) {
              spare.used = true;
              writtenFrom[i] = spare.index;
              slice = withEol(rebuilt, eol);
              if (spare.seg.first === isFirst) gap = spare.seg.gap;
              stats.itemLevel++;
              done = true;
            }
          }
        }
      }
      if (!done && block.type.name === "title") {
        const oldFirst = oldSegs[0] && oldSegs[0].type === "title" ? oldSegs[0] : null;
        const r = titleSpelling(block, oldFirst ? oldFirst.slice : null, refs);
        slice = withEol(r.text, eol);
        if (isFirst && oldFirst) gap = oldFirst.gap;
        stats.generated++;
        countKind(stats, r.kind);
        done = true;
      }
      if (!done) {
        const r = regenerateBlock(block, refs, { prev: prevMarker, next: nextMarker });
        slice = withEol(r.text, eol);
        stats.generated++;
        countKind(stats, r.kind);
      }
      if (block.type.name === "table") {
        const anchor = i > 0 ? oldFor.get(i - 1) : -1;
        if (anchor !== undefined) {
          const spare = spares.find((s) => s.index === anchor + 1);
          if (spare && spare.seg.type === "table" && spare.seg.key.split(REFS)[0]!.split(SEP).length === group.length) {
            gap = spare.seg.gap;
          }
        }
      }
    }
    const outSeg = new OutputSegment(
      keys,
      i,
      gap,
      slice,
      blockTypeName(block),
      prevOut ? prevOut.type : null,
      family(block) ? (seg && seg.slice === slice && seg.marker !== undefined ? seg.marker : markerOf(toLf(slice))) : null,
      matchedIndex !== undefined ? seg! : undefined,
    );
    if (items && ordered !== undefined) {
      outSeg.items = items;
      outSeg.ordered = ordered;
    }
    out.push(outSeg);
    text += gap + slice;
  }
  let trailing: string;
  if (session.hadBlocks) trailing = session.trailing;
  else if (out.length) trailing = eol;
  else trailing = session.trailing;
  stats.trailing = trailing;
  return { text: text + trailing, segments: out, trailing };
}

// ---------------------------------------------------------------------------
// B. Saving

function differingGroups(edGroups: PMNode[][], reGroups: PMNode[][]): number[] {
  const diff: number[] = [];
  if (edGroups.length === reGroups.length) {
    for (let i = 0; i < edGroups.length; i++) {
      if (groupNormalForm(edGroups[i]!) !== groupNormalForm(reGroups[i]!)) diff.push(i);
    }
    return diff;
  }
  let i = 0;
  while (i < edGroups.length && i < reGroups.length && groupNormalForm(edGroups[i]!) === groupNormalForm(reGroups[i]!)) i++;
  const a = edGroups[i];
  const b = edGroups[i + 1];
  const lastOf = (g: PMNode[] | undefined) => (g ? g[g.length - 1]! : null);
  if (a && b && family(lastOf(a)) && family(lastOf(a)) === family(lastOf(b))) {
    return [lastOf(b)!.childCount < lastOf(a)!.childCount ? i + 1 : i];
  }
  if (i < edGroups.length) diff.push(i);
  if (i + 1 < edGroups.length) diff.push(i + 1);
  return diff;
}

function takeOver(session: MarkdownSession, opened: MarkdownSession): void {
  session.segments = opened.segments;
  session.references = opened.references;
  session.trailing = opened.trailing;
  session.hadBlocks = opened.hadBlocks;
  session.text = opened.text;
  session.aligned = true;
  remember(session, opened.segments);
}

// ---------------------------------------------------------------------------
// The read-back check over the rewritten stretch only
//
// Outside the stretch the candidate repeats, segment for segment, the text read back last
// time, whose blocks began and ended exactly at the segments. Markdown's block structure
// is decided line by line looking forward, so the blocks before the stretch read the same
// as long as the unchanged block just before it still begins where it did, and the blocks
// after it read the same as long as the unchanged block just after it does: a block that
// begins afresh at a line reads the same from there on, given the same definitions. So the
// stretch is read back with one unchanged block on each side, and it decides only when the
// definitions are the ones read last time, every block in it reads back as the document's,
// and every block in it begins and ends where its segment does. Anything else goes to the
// whole check.

interface WindowResult {
  groups: PMNode[][];
  segments: Segment[];
}

// Segments from..to were read back; outside them segment i is the old segment i (before)
// or i + shift (after).
interface ReadBack {
  window: WindowResult;
  from: number;
  to: number;
  shift: number;
}

function readWindow(session: MarkdownSession, out: OutputSegment[], from: number, to: number, trailing: string, refs: ReferenceMap): WindowResult | null {
  let text = "";
  for (let k = from; k <= to; k++) text += (k === from && from > 0 ? "" : out[k]!.gap) + out[k]!.slice;
  if (to === out.length - 1) text += trailing;
  if (from === 0) {
    // From the top the note reads as a whole note: front matter, title and all.
    const opened = openInternal(session.bom + session.frontMatter + text, session.schema, false);
    return { groups: documentGroups(opened.doc), segments: opened.session.segments };
  }
  const lines = splitBodyLines(text);
  const parsed = parseMarkdown(toLf(text), { references: refs, schema: session.schema });
  const children: PMNode[] = [];
  parsed.doc.forEach((c) => children.push(c));
  const groups: PMNode[][] = [];
  let at = 0;
  for (const r of parsed.records) {
    const size = r.empties + 1;
    if (at + size > children.length) return null;
    groups.push(children.slice(at, at + size));
    at += size;
  }
  if (at !== children.length) return null;
  const { segments } = segmentsOf(text, lines, parsed.records, groups, refs, false);
  // The first block of the stretch starts the text it was read from: its gap is the one before.
  if (!segments[0] || segments[0].gap !== "") return null;
  segments[0] = { ...segments[0], gap: out[from]!.gap };
  return { groups, segments };
}

function windowCheck(
  session: MarkdownSession,
  out: OutputSegment[],
  groups: PMNode[][],
  trailing: string,
  refs: ReferenceMap,
): ReadBack | "same" | null {
  const old = session.segments;
  if (!session.aligned || !old.length || !out.length || !sameReferences(refs, session.references)) return null;
  const n = out.length;
  const m = old.length;
  // Unchanged: the same block (its key) written the same way in the same place.
  const same = (o: OutputSegment, p: Segment) => o.slice === p.slice && o.gap === p.gap && (o.from === p || o.key === p.key);
  let a = 0;
  while (a < n && a < m && same(out[a]!, old[a]!)) a++;
  const sameTrailing = trailing === session.trailing;
  let b = 0;
  if (sameTrailing) {
    while (b < n - a && b < m - a && same(out[n - 1 - b]!, old[m - 1 - b]!)) b++;
  }
  if (a === n && a === m && sameTrailing) return "same";
  const from = Math.max(0, a - 1);
  const to = b > 0 ? n - b : n - 1;
  if (to < from) return null;
  const window = readWindow(session, out, from, to, trailing, refs);
  if (!window || window.groups.length !== to - from + 1 || window.segments.length !== to - from + 1) return null;
  for (let k = from; k <= to; k++) {
    const got = window.segments[k - from]!;
    if (got.slice !== out[k]!.slice || got.gap !== out[k]!.gap) return null;
    const read = window.groups[k - from]!;
    if (!sameGroup(read, groups[k]!) && groupNormalForm(read) !== groupNormalForm(groups[k]!)) return null;
  }
  return { window, from, to, shift: m - n };
}

export function serializeMarkdown(
  session: MarkdownSession,
  doc: PMNode,
  options: SerializeMarkdownOptions = {},
): { text: string; stats: SaveStats } {
  const granularity = options.granularity ?? "block";
  const groups = documentGroups(doc);
  const refs = documentReferences(doc);
  const keys = new DocKeys(groups, refs);
  let target: string | null = null;
  const forced = new Set<number>();
  let repairs = 0;
  for (;;) {
    const stats = emptyStats();
    const assembly = assemble(session, groups, keys, forced, granularity, refs, stats);
    if (options.check !== "full" && repairs === 0) {
      const checked = windowCheck(session, assembly.segments, groups, stats.trailing, refs);
      if (checked !== null) {
        stats.check = "window";
        updateAfterLossless(session, assembly, groups, checked === "same" ? null : checked);
        return { text: assembly.text, stats };
      }
    }
    target ??= markdownNormalForm(doc);
    const reopened = openInternal(assembly.text, session.schema, false);
    if (markdownNormalForm(reopened.doc) === target) {
      stats.repairs = repairs;
      const all = reopened.session.segments;
      updateAfterLossless(session, assembly, groups, { window: { groups: documentGroups(reopened.doc), segments: all }, from: 0, to: all.length - 1, shift: 0 }, reopened.session);
      return { text: assembly.text, stats };
    }
    const diff = differingGroups(groups, documentGroups(reopened.doc));
    if (repairs >= 3 || diff.every((d) => forced.has(d))) {
      stats.repairs = repairs;
      stats.candidate = assembly.text;
      const body = withEol(canonicalMarkdown(doc, refs), session.eol);
      const hasFm = session.frontMatter !== "";
      const canonical = session.bom + session.frontMatter + (hasFm ? session.eol : "") + body + (body ? session.eol : "");
      const canon = openInternal(canonical, session.schema);
      stats.canonicalOk = markdownNormalForm(canon.doc) === target;
      if (stats.canonicalOk) {
        stats.mode = "canonical";
        takeOver(session, canon.session);
        return { text: canonical, stats };
      }
      stats.mode = "lossy";
      stats.unrepresentable = diff;
      takeOver(session, openInternal(assembly.text, session.schema).session);
      return { text: assembly.text, stats };
    }
    for (const d of diff) forced.add(d);
    repairs++;
  }
}

// After a lossless save the segments become what was written. A list's items are taken
// from the text read back; a segment outside the stretch read is the one written and read
// back last time, and stays as it was. `whole`, the session of a full read-back, says
// whether every block came back where its segment put it.
function updateAfterLossless(
  session: MarkdownSession,
  assembly: Assembly,
  groups: PMNode[][],
  read: ReadBack | null,
  whole?: MarkdownSession,
): void {
  const segments = assembly.segments;
  const old = session.segments;
  let before: Segment | null = null;
  const clean: Segment[] = segments.map((s, i) => (before = cleanSegment(s, i)));
  function cleanSegment(s: OutputSegment, i: number): Segment {
    if (!whole && (read === null || i < read.from || i > read.to)) {
      const j = read === null || i < read.from ? i : i + read.shift;
      const kept = old[j];
      // Segments keep their predecessor's key (see the assembly): a match of the segment
      // before is a match of this one's predecessor key.
      const samePred = () => (i === 0 ? j === 0 : j > 0 && segments[i - 1]!.from === old[j - 1]) || kept!.predKey === s.predKey;
      if (kept && kept.slice === s.slice && kept.gap === s.gap && kept.first === s.first && kept.predType === s.predType && (s.from === kept || kept.key === s.key) && samePred()) {
        // The same block, perhaps in new nodes: those are the ones the next save sees.
        kept.group = s.group;
        kept.prev = s.prev;
        kept.refs = s.refs;
        return kept;
      }
    }
    const seg: Segment = new KeyedSegment(s, s.group, s.prev, s.refs, before);
    const r: Segment | undefined = read && i >= read.from && i <= read.to ? read.window.segments[i - read.from] : whole ? undefined : s;
    if (r === s && s.items && s.ordered !== undefined) {
      seg.items = s.items;
      seg.ordered = s.ordered;
    } else if (r && r.slice === s.slice && r.items && r.ordered !== undefined) {
      const group = groups[i]!;
      const block = group[group.length - 1]!;
      if (block.childCount === r.items.length) {
        seg.items = r.items.map((it, k) => ({ key: nodeJson(block.child(k)), gap: it.gap, slice: it.slice }));
        seg.ordered = r.ordered;
      }
    }
    return seg;
  }
  remember(session, clean);
  if (whole) {
    session.references = whole.references;
    session.trailing = whole.trailing;
    session.text = whole.text;
    const re = whole.segments;
    session.aligned = re.length === clean.length && re.every((r, i) => r.slice === clean[i]!.slice && r.gap === clean[i]!.gap);
  } else {
    session.trailing = assembly.trailing;
    session.text = assembly.text;
  }
  session.segments = clean;
  if (clean.length) session.hadBlocks = true;
}
