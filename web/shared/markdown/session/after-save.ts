// What the session holds after a save: the segments of the text written, for the next save
// to reuse, and the memory of the ones it let go.

import type { Node as PMNode } from "@tiptap/pm/model";
import type { Assembly, OutputSegment } from "./assembler.ts";
import { remember } from "./block-memory.ts";
import { nodeJson } from "./keys.ts";
import { KeyedSegment } from "./keyed-segments.ts";
import type { ReadBack } from "./read-back.ts";
import type { MarkdownSession, Segment } from "./types.ts";

export function takeOver(session: MarkdownSession, opened: MarkdownSession): void {
  session.segments = opened.segments;
  session.references = opened.references;
  session.trailing = opened.trailing;
  session.hadBlocks = opened.hadBlocks;
  session.text = opened.text;
  session.aligned = true;
  remember(session, opened.segments);
}

// After a lossless save the segments become what was written. A list's items are taken
// from the text read back; a segment outside the stretch read is the one written and read
// back last time, and stays as it was. `whole`, the session of a full read-back, says
// whether every block came back where its segment put it.
export function updateAfterLossless(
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
