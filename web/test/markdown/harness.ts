// Opens a note, applies one transaction to the editor state built from its document (so
// untouched nodes keep their identity, as in the editor) and saves it item by item.

import { EditorState, type Transaction } from "@tiptap/pm/state";
import type { Node as PMNode } from "@tiptap/pm/model";
import { openMarkdownSession, serializeMarkdown, type MarkdownSession, type SaveStats } from "../../shared/markdown/index.ts";

export interface Edited {
  text: string;
  stats: SaveStats;
  session: MarkdownSession;
  doc: PMNode;
}

export function edit(text: string, change: (state: EditorState) => Transaction): Edited {
  const { session, doc } = openMarkdownSession(text);
  const state = EditorState.create({ doc });
  const next = state.apply(change(state));
  const saved = serializeMarkdown(session, next.doc, { granularity: "item" });
  return { ...saved, session, doc: next.doc };
}

// Position range of the first occurrence of `needle` inside one text node.
export function find(doc: PMNode, needle: string): { from: number; to: number } {
  let found: { from: number; to: number } | null = null;
  doc.descendants((node, pos) => {
    if (found || !node.isText) return !found;
    const at = node.text!.indexOf(needle);
    if (at >= 0) found = { from: pos + at, to: pos + at + needle.length };
    return false;
  });
  if (!found) throw new Error(`text not found: ${needle}`);
  return found;
}

export const replaceText = (needle: string, replacement: string) => (state: EditorState) => {
  const { from, to } = find(state.doc, needle);
  return replacement ? state.tr.insertText(replacement, from, to) : state.tr.delete(from, to);
};

// Position of the n-th top-level child (title included).
export function childPos(doc: PMNode, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return pos;
}
