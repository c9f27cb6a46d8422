// What kind of block a node is, where the writers and the round trip must agree on it.

import type { Node as PMNode } from "@tiptap/pm/model";

// The lists that continue each other when written side by side with one marker.
export function family(node: PMNode | null | undefined): "bullet" | "ordered" | null {
  const name = node?.type.name;
  if (name === "bulletList" || name === "taskList") return "bullet";
  if (name === "orderedList") return "ordered";
  return null;
}

// An empty paragraph: a blank line kept, written as no text of its own.
export function isEmptyParagraph(node: PMNode): boolean {
  return node.type.name === "paragraph" && node.childCount === 0;
}
