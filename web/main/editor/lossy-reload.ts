// After a lossy save the editor shows what the file now holds: the blocks the
// Markdown writer could not represent are replaced by their saved form, outside
// the undo history, so undo never brings back a form that cannot be written.
import type { Node as PMNode } from "@tiptap/pm/model";
import type { EditorState, Transaction } from "@tiptap/pm/state";
import { documentGroups, openMarkdownSession } from "../../shared/markdown/index.ts";

export const RELOAD_META = "qm-reload";

export interface BlockRange {
  from: number;
  to: number;
}

/** The document positions of the serialiser's groups: the empty paragraphs before a block and the block. */
export function groupRanges(doc: PMNode): BlockRange[] {
  const groups = documentGroups(doc);
  const ranges: BlockRange[] = [];
  let group = 0;
  let member = 0;
  let start = 0;
  doc.forEach((child, offset) => {
    const members = groups[group];
    if (!members || members[member] !== child) return;
    if (member === 0) start = offset;
    member += 1;
    if (member === members.length) {
      ranges.push({ from: start, to: offset + child.nodeSize });
      group += 1;
      member = 0;
    }
  });
  return ranges;
}

/**
 * The transaction that shows `savedText` for the groups at `unrepresentable`
 * (the whole content when the block structure differs), or null when nothing changes.
 */
export function lossyReload(state: EditorState, savedText: string, unrepresentable: readonly number[]): Transaction | null {
  const saved = openMarkdownSession(savedText, state.schema).doc;
  const tr = state.tr;
  const mine = groupRanges(state.doc);
  const theirs = groupRanges(saved);
  if (mine.length === theirs.length) {
    const indices = [...new Set(unrepresentable)].filter((index) => index >= 0 && index < mine.length).sort((a, b) => b - a);
    for (const index of indices) {
      const to = mine[index]!;
      const from = theirs[index]!;
      tr.replaceWith(to.from, to.to, saved.slice(from.from, from.to).content);
    }
  } else {
    tr.replaceWith(0, state.doc.content.size, saved.content);
  }
  if (!tr.docChanged || tr.doc.eq(state.doc)) return null;
  return tr.setMeta("addToHistory", false).setMeta(RELOAD_META, true);
}
