// A blank line inside a paragraph's text cannot be written back as one paragraph (Markdown
// reads it as two), so such runs become hard breaks, one per line feed. A single line feed
// is a soft break the parser kept and stays as it is.
import { Extension } from "@tiptap/core";
import { closeHistory, isHistoryTransaction } from "@tiptap/pm/history";
import type { Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";

export const paragraphNewlinesKey = new PluginKey("qm-paragraph-newlines");

const BLANK_LINE_RUN = /\n(?:[ \t]*\n)+/g;

/** The range of the final document the transactions changed, or null when none changed it. */
export function changedRange(transactions: readonly Transaction[]): { from: number; to: number } | null {
  let range: { from: number; to: number } | null = null;
  for (const tr of transactions) {
    for (const map of tr.mapping.maps) {
      if (range) range = { from: map.map(range.from, -1), to: map.map(range.to, 1) };
      map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
        range = range ? { from: Math.min(range.from, newStart), to: Math.max(range.to, newEnd) } : { from: newStart, to: newEnd };
      });
    }
  }
  return range;
}

/** Where blank-line runs in paragraph text lie between `from` and `to`: [start, end, line feeds]. */
export function blankLineRuns(doc: PMNode, from: number, to: number): Array<[number, number, number]> {
  const runs: Array<[number, number, number]> = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name !== "paragraph") return !node.isTextblock;
    node.forEach((child, offset) => {
      if (!child.isText) return;
      for (const match of child.text!.matchAll(BLANK_LINE_RUN)) {
        const start = pos + 1 + offset + match.index;
        runs.push([start, start + match[0].length, match[0].split("\n").length - 1]);
      }
    });
    return false;
  });
  return runs;
}

export const QmParagraphNewlines = Extension.create({
  name: "qmParagraphNewlines",

  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: paragraphNewlinesKey,
        appendTransaction(transactions, _old, state) {
          // Undo gives the blank lines back on purpose; the pass must not take them again.
          if (!transactions.some((tr) => tr.docChanged) || transactions.some(isHistoryTransaction)) return null;
          const range = changedRange(transactions);
          if (!range) return null;
          const size = state.doc.content.size;
          const runs = blankLineRuns(state.doc, Math.max(0, range.from - 1), Math.min(size, range.to + 1));
          if (!runs.length) return null;
          const hardBreak = state.schema.nodes.hardBreak!;
          const tr = state.tr;
          for (const [start, end, count] of runs.reverse()) {
            const marks = state.doc.resolve(start + 1).marks();
            tr.replaceWith(start, end, Array.from({ length: count }, () => hardBreak.create(null, null, marks)));
          }
          // Its own undo step: undo gives back the blank lines first.
          return closeHistory(tr);
        },
      }),
    ];
  },
});
