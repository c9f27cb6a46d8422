// Groups of the editor's document: each block with the empty paragraphs before it, the
// unit a segment of the file is made from.

import type { Node as PMNode } from "@tiptap/pm/model";
import { blockNormalForm } from "../normal-form.ts";
import { emptyTitleWritten, flattenTitleText } from "../serialize.ts";
import { isEmptyParagraph } from "../block-kinds.ts";
import { SEP } from "./keys.ts";

function titleWritten(doc: PMNode, title: PMNode): boolean {
  return flattenTitleText(title) !== "" || emptyTitleWritten(doc, title);
}

export function documentGroups(doc: PMNode): PMNode[][] {
  const groups: PMNode[][] = [];
  let current: PMNode[] = [];
  doc.forEach((child) => {
    if (child.type.name === "title") {
      if (titleWritten(doc, child)) groups.push([child]);
      return;
    }
    current.push(child);
    if (!isEmptyParagraph(child)) {
      groups.push(current);
      current = [];
    }
  });
  return groups;
}

export function groupNormalForm(group: PMNode[]): string {
  return group.map(blockNormalForm).join(SEP);
}

// The same nodes by name, attributes, marks and text, also across two schemas: then their
// normal forms are the same too, and neither needs working out.
function sameAttrs(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  let count = 0;
  for (const k in a) {
    count++;
    const x = a[k];
    const y = b[k];
    if (x === y) continue;
    if (x === null || y === null || typeof x !== "object" || typeof y !== "object" || JSON.stringify(x) !== JSON.stringify(y)) return false;
  }
  for (const _ in b) count--;
  return count === 0;
}

function sameNode(a: PMNode, b: PMNode): boolean {
  if (a === b) return true;
  if (a.type.name !== b.type.name || a.childCount !== b.childCount || a.marks.length !== b.marks.length) return false;
  if (a.isText && a.text !== b.text) return false;
  if (!sameAttrs(a.attrs, b.attrs)) return false;
  for (let i = 0; i < a.marks.length; i++) {
    const m = a.marks[i]!;
    const n = b.marks[i]!;
    if (m.type.name !== n.type.name || !sameAttrs(m.attrs, n.attrs)) return false;
  }
  for (let i = 0; i < a.childCount; i++) if (!sameNode(a.child(i), b.child(i))) return false;
  return true;
}

export function sameGroup(a: PMNode[], b: PMNode[]): boolean {
  return a.length === b.length && a.every((n, i) => sameNode(n, b[i]!));
}
