// The Markdown a copy of a selection carries: the selected text inside the
// blocks that hold it, so a selection inside a list item is still a list item,
// written with the whole note's reference definitions so its links resolve.
import { Fragment, type Node as PMNode } from "@tiptap/pm/model";
import { canonicalMarkdown, collectReferences, selectionMarkdown } from "../../shared/markdown/index.ts";

export function selectedMarkdown(doc: PMNode, from: number, to: number): string {
  const $from = doc.resolve(from);
  const depth = $from.sharedDepth(to);
  let content = doc.slice(from, to).content;
  try {
    for (let level = depth; level >= 1; level -= 1) content = Fragment.from($from.node(level).copy(content));
    const piece = doc.type.createChecked(null, content);
    return canonicalMarkdown(piece, collectReferences(doc));
  } catch {
    // A shape the schema does not allow once cut (part of a table): the selected content alone.
    return selectionMarkdown(doc, from, to);
  }
}
