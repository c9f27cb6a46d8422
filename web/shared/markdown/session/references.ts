// The link definitions a document holds, for keys and for reading a candidate back.

import type { Node as PMNode } from "@tiptap/pm/model";
import { referencesIn, type ReferenceMap } from "../parse.ts";

// The references the document defines, as collectReferences finds them, worked out again
// only when a block holding a definition changed.
const refdefCache = new WeakMap<PMNode, string[]>();
let lastRefs: { joined: string; map: ReferenceMap } | null = null;

function refdefSourcesOf(block: PMNode): string[] {
  let list = refdefCache.get(block);
  if (list === undefined) {
    const found: string[] = [];
    const visit = (n: PMNode) => {
      if (n.type.name === "rawBlock" && n.attrs.kind === "refdef") found.push(n.attrs.source as string);
      if (!n.isTextblock) n.forEach(visit);
    };
    visit(block);
    list = found;
    refdefCache.set(block, list);
  }
  return list;
}

export function documentReferences(doc: PMNode): ReferenceMap {
  const sources: string[] = [];
  doc.forEach((child) => {
    for (const s of refdefSourcesOf(child)) sources.push(s);
  });
  if (!sources.length) return new Map();
  const joined = sources.join("\n\n");
  if (lastRefs && lastRefs.joined === joined) return lastRefs.map;
  const map = referencesIn(joined);
  lastRefs = { joined, map };
  return map;
}

export function sameReferences(a: ReferenceMap, b: ReferenceMap): boolean {
  if (a.size !== b.size) return false;
  for (const [label, def] of a) {
    const other = b.get(label);
    if (!other || other.href !== def.href || other.title !== def.title) return false;
  }
  return true;
}
