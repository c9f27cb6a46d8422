// The read-back check over the rewritten stretch only.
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

import type { Node as PMNode } from "@tiptap/pm/model";
import { parseMarkdown, type ReferenceMap } from "../parse.ts";
import type { OutputSegment } from "./assembler.ts";
import { documentGroups, groupNormalForm, sameGroup } from "./groups.ts";
import { splitBodyLines, toLf } from "./line-endings.ts";
import { groupsOfRecords, openInternal, segmentsOf } from "./open.ts";
import { sameReferences } from "./references.ts";
import type { MarkdownSession, Segment } from "./types.ts";

export interface WindowResult {
  groups: PMNode[][];
  segments: Segment[];
}

// Segments from..to were read back; outside them segment i is the old segment i (before)
// or i + shift (after).
export interface ReadBack {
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
  const { groups, rest, whole } = groupsOfRecords(parsed.doc, parsed.records);
  if (!whole || rest.length) return null;
  const { segments } = segmentsOf(text, lines, parsed.records, groups, refs, false);
  // The first block of the stretch starts the text it was read from: its gap is the one before.
  if (!segments[0] || segments[0].gap !== "") return null;
  segments[0] = { ...segments[0], gap: out[from]!.gap };
  return { groups, segments };
}

export function windowCheck(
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
