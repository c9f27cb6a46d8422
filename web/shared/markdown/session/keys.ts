// Block keys: a block's JSON, with what its writing depends on beside it (a list's marker
// against the list before, the definitions its links use). Two blocks with one key are
// written the same way. Each piece is worked out once per node and kept beside it.

import type { Node as PMNode } from "@tiptap/pm/model";
import { family } from "../block-kinds.ts";
import { normalizeLabel, type ReferenceMap } from "../parse.ts";
import { headingHintNode } from "../serialize.ts";

export const SEP = "\u0001";
export const REFS = "\u0002";
export const SAME_MARKER = "\u0003P";

const jsonCache = new WeakMap<PMNode, string>();

// JSON.stringify(node.toJSON()), written piece by piece: the pieces join into one flat
// string, where JSON.stringify's own result is a rope that the first comparison of two
// keys has to flatten, at a cost far above the comparison's.
function writeJson(node: PMNode, out: string[]): void {
  out.push('{"type":', JSON.stringify(node.type.name));
  for (const _ in node.attrs) {
    out.push(',"attrs":', JSON.stringify(node.attrs));
    break;
  }
  if (node.content.size) {
    out.push(',"content":[');
    node.forEach((child, _offset, index) => {
      if (index) out.push(",");
      const known = jsonCache.get(child);
      if (known !== undefined) out.push(known);
      else writeJson(child, out);
    });
    out.push("]");
  }
  if (node.marks.length) {
    out.push(',"marks":[');
    node.marks.forEach((mark, index) => {
      if (index) out.push(",");
      out.push('{"type":', JSON.stringify(mark.type.name));
      for (const _ in mark.attrs) {
        out.push(',"attrs":', JSON.stringify(mark.attrs));
        break;
      }
      out.push("}");
    });
    out.push("]");
  }
  if (node.isText) out.push(',"text":', JSON.stringify(node.text));
  out.push("}");
}

export function nodeJson(node: PMNode): string {
  let s = jsonCache.get(node);
  if (s === undefined) {
    const out: string[] = [];
    writeJson(node, out);
    s = out.join("");
    jsonCache.set(node, s);
  }
  return s;
}

const labelCache = new WeakMap<PMNode, string[]>();

function labelsOf(node: PMNode): string[] {
  let cached = labelCache.get(node);
  if (cached === undefined) {
    cached = findLabels(node);
    labelCache.set(node, cached);
  }
  return cached;
}

function findLabels(node: PMNode): string[] {
  const labels: string[] = [];
  const seen = new Set<string>();
  const add = (l: unknown) => {
    if (typeof l === "string" && !seen.has(l)) {
      seen.add(l);
      labels.push(l);
    }
  };
  const visit = (n: PMNode) => {
    if (n.type.name === "image") add(n.attrs.refLabel);
    for (const m of n.marks) if (m.type.name === "link") add(m.attrs.refLabel);
    n.forEach(visit);
  };
  if (node.type.name === "title") {
    const hint = headingHintNode(node);
    if (hint) visit(hint);
  } else visit(node);
  return labels;
}

// The same block keeps the same key string from save to save: comparing and hashing a
// string already seen is cheap, a fresh copy of a long one is not.
interface KeyMemo {
  empties: PMNode[];
  suffix: string;
  key: string;
}
const keyCache = new WeakMap<PMNode, KeyMemo>();

export function groupKey(nodes: PMNode[], prevBlock: PMNode | null, refs: ReferenceMap): string {
  const block = nodes[nodes.length - 1]!;
  let suffix = "";
  const fam = family(block);
  if (fam && prevBlock && family(prevBlock) === fam && block.attrs.markup && block.attrs.markup === prevBlock.attrs.markup) {
    suffix = SAME_MARKER;
  }
  const labels = labelsOf(block);
  if (labels.length) suffix += REFS + JSON.stringify(labels.map((l) => refs.get(normalizeLabel(l)) ?? null));
  const memo = keyCache.get(block);
  if (memo && memo.suffix === suffix && memo.empties.length === nodes.length - 1 && memo.empties.every((n, i) => n === nodes[i])) {
    return memo.key;
  }
  const key = (nodes.length === 1 ? nodeJson(block) : nodes.map(nodeJson).join(SEP)) + suffix;
  keyCache.set(block, { empties: nodes.slice(0, -1), suffix, key });
  return key;
}

// The JSON of the nodes a key was made from, the block's last.
export function keyNodes(key: string): string[] {
  return key.split(REFS)[0]!.replace(SAME_MARKER, "").split(SEP);
}

export function addSameMarker(key: string): string {
  const at = key.indexOf(REFS);
  return at < 0 ? key + SAME_MARKER : key.slice(0, at) + SAME_MARKER + key.slice(at);
}

export function blockTypeName(node: PMNode): string {
  return node.type.name === "rawBlock" ? `rawBlock:${node.attrs.kind}` : node.type.name;
}

// What two blocks with the same key share: the group's length, the block's type and size.
export function shapeOf(group: PMNode[]): string {
  const block = group[group.length - 1]!;
  return `${group.length} ${block.type.name} ${block.nodeSize}`;
}
