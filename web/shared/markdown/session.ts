// The lossless round trip: untouched blocks go back to the file byte for byte from the
// slices remembered when the note was opened; only changed blocks are generated, and the
// whole result is parsed again and compared before it is handed to the save.

import { type Node as PMNode } from "@tiptap/pm/model";
import { markdownNormalForm } from "./normal-form.ts";
import { parseMarkdown, type ReferenceMap } from "./parse.ts";
import { canonicalMarkdown } from "./serialize.ts";
import { assemble } from "./session/assemble.ts";
import type { Assembly, OutputSegment } from "./session/assembler.ts";
import { remember } from "./session/block-memory.ts";
import { documentGroups, groupNormalForm, sameGroup } from "./session/groups.ts";
import { family, nodeJson } from "./session/keys.ts";
import { KeyedSegment } from "./session/keyed-segments.ts";
import { splitBodyLines, toLf, withEol } from "./session/line-endings.ts";
import { DocKeys } from "./session/match.ts";
import { openInternal, segmentsOf } from "./session/open.ts";
import { documentReferences, sameReferences } from "./session/references.ts";
import { regenerateBlock } from "./session/regenerate.ts";
import type { MarkdownSession, SaveStats, Segment, SerializeMarkdownOptions } from "./session/types.ts";

export { documentGroups, documentReferences, nodeJson, regenerateBlock };
export { lineEndingStyle } from "./session/line-endings.ts";
export { markdownTitleText, noteDocument, openMarkdownSession } from "./session/open.ts";
export { adoptDocument } from "./session/adopt.ts";
export { titleLine } from "./session/title.ts";
export type { ItemSegment, MarkdownSession, SaveMode, SaveStats, Segment, SerializeMarkdownOptions } from "./session/types.ts";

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
