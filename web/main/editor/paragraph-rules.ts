// Typing rules of paragraphs: blank-line runs that land in a paragraph's text become
// hard breaks (a single line feed stays a soft break), and the full-width punctuation
// of Chinese input starts blocks as the ASCII Markdown marks do.
import { Extension, textblockTypeInputRule, wrappingInputRule } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { closeHistory, isHistoryTransaction } from "@tiptap/pm/history";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";

const BLANK_RUN = /\n(?:[ \t]*\n)+/g;

/** The span the transactions changed, in the final document, or null. */
function changedSpan(transactions: readonly Transaction[]): [number, number] | null {
  let from = Infinity;
  let to = -Infinity;
  transactions.forEach((tr, index) => {
    tr.mapping.maps.forEach((map, step) => {
      map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
        let start = tr.mapping.slice(step + 1).map(newStart, -1);
        let end = tr.mapping.slice(step + 1).map(newEnd, 1);
        for (const later of transactions.slice(index + 1)) {
          start = later.mapping.map(start, -1);
          end = later.mapping.map(end, 1);
        }
        from = Math.min(from, start);
        to = Math.max(to, end);
      });
    });
  });
  return from <= to ? [from, to] : null;
}

/** Replaces the blank-line runs of the paragraphs in [from, to) by hard breaks; null when there are none. */
export function paragraphNewlines(doc: PMNode, tr: Transaction, from: number, to: number): Transaction | null {
  const hardBreak = doc.type.schema.nodes.hardBreak;
  if (!hardBreak) return null;
  const runs: { at: number; length: number; breaks: number }[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name !== "paragraph") return !node.isTextblock;
    node.forEach((child, offset) => {
      if (!child.isText) return;
      for (const match of child.text!.matchAll(BLANK_RUN)) {
        runs.push({ at: pos + 1 + offset + match.index!, length: match[0].length, breaks: match[0].split("\n").length - 1 });
      }
    });
    return false;
  });
  if (runs.length === 0) return null;
  for (const run of runs.reverse()) {
    tr.replaceWith(run.at, run.at + run.length, Array.from({ length: run.breaks }, () => hardBreak.create()));
  }
  return tr;
}

export const QmParagraphNewlines = Extension.create({
  name: "qmParagraphNewlines",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("qm-paragraph-newlines"),
        appendTransaction(transactions, _old, state) {
          if (!transactions.some((tr) => tr.docChanged)) return null;
          // Undo and redo bring back a document as it was, line feeds included: breaking them
          // again would undo the undo of this very pass.
          if (transactions.some(isHistoryTransaction)) return null;
          const span = changedSpan(transactions);
          if (!span) return null;
          const size = state.doc.content.size;
          const from = Math.max(0, span[0] - 1);
          const to = Math.min(size, span[1] + 1);
          // A step of its own in the history, so one undo gives back the line feeds as they came;
          // closed only when there is a run to break, or every key would start a step of its own.
          const pass = paragraphNewlines(state.doc, state.tr, from, to);
          return pass && closeHistory(pass);
        },
      }),
    ];
  },
});

export const QmFullWidthShortcuts = Extension.create({
  name: "qmFullWidthShortcuts",
  addInputRules() {
    const { nodes } = this.editor.schema;
    return [
      wrappingInputRule({ find: /^\s*[》＞]\s$/, type: nodes.blockquote! }),
      textblockTypeInputRule({
        find: /^(＃{1,6})\s$/,
        type: nodes.heading!,
        getAttributes: (match) => ({ level: match[1]!.length }),
      }),
      wrappingInputRule({
        find: /^(\d+)[。．]\s$/,
        type: nodes.orderedList!,
        getAttributes: (match) => ({ start: Number(match[1]) }),
        joinPredicate: (match, node) => node.childCount + (node.attrs.start as number) === Number(match[1]),
      }),
      wrappingInputRule({
        find: /^\s*【([ \u3000xX]?)】\s$/,
        type: nodes.taskItem!,
        getAttributes: (match) => ({ checked: /[xX]/.test(match[1] ?? "") }),
      }),
      textblockTypeInputRule({
        find: /^···([a-z]*)[\s\n]$/,
        type: nodes.codeBlock!,
        getAttributes: (match) => ({ language: match[1] || null }),
      }),
    ];
  },
});
