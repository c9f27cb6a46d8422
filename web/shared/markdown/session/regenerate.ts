// Writing a changed block afresh: the text that reads back as the block with the fewest
// escapes, without hints when they get in the way, canonical Markdown when nothing else does.

import type { Node as PMNode, Schema } from "@tiptap/pm/model";
import { blockNormalForm } from "../normal-form.ts";
import { parseMarkdown, type ReferenceMap } from "../parse.ts";
import { canonicalMarkdown, serializeDocument, type NeighbourMarkers } from "../serialize.ts";

// Bounds for very long blocks: past them escapes are not minimised one by one.
const MINIMISE_MAX_SITES = 64;
const MINIMISE_MAX_BYTES = 20 * 1024;

export interface Regenerated {
  text: string;
  kind: "unescaped" | "someEscapes" | "noHints" | "canonical";
}

// Whether `text` reads back as one block of the normal form `target`.
export function comesBack(text: string, target: string, refs: ReferenceMap, schema: Schema): boolean {
  const { doc } = parseMarkdown(text, { references: refs, schema });
  if (doc.childCount !== 1) return false;
  return blockNormalForm(doc.firstChild!) === target;
}

export function regenerateBlock(block: PMNode, refs: ReferenceMap, neighbours: NeighbourMarkers | null = null): Regenerated {
  const schema = block.type.schema;
  const doc = schema.topNodeType.create(null, block);
  const target = blockNormalForm(block);
  for (const hints of [true, false]) {
    const opts = { hints, references: refs, neighbourMarkers: neighbours };
    const all = serializeDocument(doc, { ...opts, escape: "all" });
    if (!comesBack(all.text, target, refs, schema)) continue;
    const none = serializeDocument(doc, { ...opts, escape: "none" });
    if (none.text === all.text || comesBack(none.text, target, refs, schema)) {
      return { text: none.text, kind: hints ? "unescaped" : "noHints" };
    }
    if (all.sites > MINIMISE_MAX_SITES || all.text.length > MINIMISE_MAX_BYTES) {
      return { text: all.text, kind: hints ? "someEscapes" : "noHints" };
    }
    const keep = new Set<number>();
    for (let i = 0; i < all.sites; i++) keep.add(i);
    const tryDrop = (list: number[]) => {
      const trial = new Set(keep);
      for (const s of list) trial.delete(s);
      const text = serializeDocument(doc, { ...opts, escape: trial }).text;
      if (comesBack(text, target, refs, schema)) {
        for (const s of list) keep.delete(s);
        return;
      }
      if (list.length > 1) {
        const half = Math.floor(list.length / 2);
        tryDrop(list.slice(0, half));
        tryDrop(list.slice(half));
      }
    };
    tryDrop([...keep]);
    return { text: serializeDocument(doc, { ...opts, escape: keep }).text, kind: hints ? "someEscapes" : "noHints" };
  }
  return { text: canonicalMarkdown(doc, refs), kind: "canonical" };
}
