// Saving: the candidate assembled, read back and compared with the document; a block that
// does not come back is written afresh, up to three times, and then the whole note is
// written canonically, or as it came out when even that does not read back.

import type { Node as PMNode } from "@tiptap/pm/model";
import { markdownNormalForm } from "../normal-form.ts";
import { canonicalMarkdown } from "../serialize.ts";
import { family } from "../block-kinds.ts";
import { takeOver, updateAfterLossless } from "./after-save.ts";
import { assemble } from "./assemble.ts";
import { startAssembly } from "./assembler.ts";
import { documentGroups, groupNormalForm } from "./groups.ts";
import { heldDocument } from "./held.ts";
import { withEol } from "./line-endings.ts";
import { DocKeys } from "./match.ts";
import { openInternal } from "./open.ts";
import { windowCheck } from "./read-back.ts";
import { documentReferences } from "./references.ts";
import type { MarkdownSession, SaveStats, SerializeMarkdownOptions } from "./types.ts";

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

export function serializeMarkdown(
  session: MarkdownSession,
  doc: PMNode,
  options: SerializeMarkdownOptions = {},
): { text: string; stats: SaveStats } {
  doc = heldDocument(doc);
  const granularity = options.granularity ?? "block";
  const groups = documentGroups(doc);
  const refs = documentReferences(doc);
  const keys = new DocKeys(groups, refs);
  let target: string | null = null;
  const forced = new Set<number>();
  let repairs = 0;
  for (;;) {
    const stats = emptyStats();
    const assembly = assemble(startAssembly(session, groups, keys, forced, granularity, refs, stats));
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
