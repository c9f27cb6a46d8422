// The document as a Markdown file can hold it. Blank lines before a top-level block read
// back as empty paragraphs, but blank lines inside a list item or a quote read back as
// nothing: an empty paragraph after another block there (the one a key typed beside an
// HTML block in an item leaves once its Backspace took the key) is no part of any file.
// The save writes the document without them, so such a block is the very block it was
// before the paragraph came, its old source and gaps included; written as it stood, it
// could never read back, and the repair would write the whole list afresh.

import { Fragment, type Node as PMNode } from "@tiptap/pm/model";
import { isEmptyParagraph } from "../block-kinds.ts";

// Unchanged blocks keep their identity from save to save, and so does what they are held as.
const heldCache = new WeakMap<PMNode, PMNode>();

// `node` without the empty paragraphs after another block in it, at every depth below the
// document's own children (there, each is a blank line before the block after it).
function held(node: PMNode, top: boolean): PMNode {
  if (node.isTextblock || node.isLeaf) return node;
  let out = heldCache.get(node);
  if (out !== undefined) return out;
  let children: PMNode[] | null = null;
  node.forEach((child, _offset, index) => {
    // The first child stays: a list item's first paragraph is its marker's line, empty or
    // not, and a quote of one blank line reads back as one empty paragraph.
    const kept = !top && index > 0 && isEmptyParagraph(child) ? null : held(child, false);
    if (children === null && kept !== child) {
      children = [];
      for (let k = 0; k < index; k += 1) children.push(node.child(k));
    }
    if (children !== null && kept !== null) children.push(kept);
  });
  out = children === null ? node : node.copy(Fragment.fromArray(children));
  heldCache.set(node, out);
  return out;
}

/** `doc` without the empty paragraphs no Markdown reads back (itself when it has none). */
export const heldDocument = (doc: PMNode): PMNode => held(doc, true);
