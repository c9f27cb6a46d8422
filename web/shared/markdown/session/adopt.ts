// Moving an opened document into the live editor's schema without losing the session's
// hold on its nodes.

import { Mark, type Node as PMNode, type NodeType, type Schema } from "@tiptap/pm/model";
import type { MarkdownSession } from "./types.ts";

// The opened document again in another schema of the same types (the live editor's), node
// for node. The session's segments then hold the new nodes, so the editor's first save
// finds every untouched block as it was opened, without working out a key.
export function adoptDocument(session: MarkdownSession, doc: PMNode, schema: Schema): PMNode {
  if (doc.type.schema === schema) return doc;
  const moved = new Map<PMNode, PMNode>();
  let next: PMNode;
  try {
    const children: PMNode[] = [];
    doc.forEach((child) => {
      const copy = inSchema(child, schema);
      moved.set(child, copy);
      children.push(copy);
    });
    next = schema.topNodeType.create(doc.attrs, children);
  } catch {
    // A schema without one of the types: its own reading of the JSON, as before.
    return schema.nodeFromJSON(doc.toJSON());
  }
  for (const seg of session.segments) {
    if (seg.group) seg.group = seg.group.map((n) => moved.get(n) ?? n);
    if (seg.prev) seg.prev = moved.get(seg.prev) ?? seg.prev;
  }
  return next;
}

function inSchema(node: PMNode, schema: Schema): PMNode {
  const marks = node.marks.length ? node.marks.map((m) => typeIn(schema.marks, m.type.name).create(m.attrs)) : Mark.none;
  if (node.isText) return schema.text(node.text!, marks);
  const children: PMNode[] = [];
  node.forEach((child) => children.push(inSchema(child, schema)));
  // A node of a type without attributes shares the type's empty set: none to build again.
  return typeIn(schema.nodes, node.type.name).create(hasAttrs(node.type) ? node.attrs : null, children, marks);
}

const attrsKnown = new WeakMap<NodeType, boolean>();

function hasAttrs(type: NodeType): boolean {
  let known = attrsKnown.get(type);
  if (known === undefined) {
    known = Object.keys(type.spec.attrs ?? {}).length > 0;
    attrsKnown.set(type, known);
  }
  return known;
}

function typeIn<T>(types: { readonly [name: string]: T }, name: string): T {
  const type = types[name];
  if (!type) throw new RangeError(`no ${name} in the schema`);
  return type;
}
