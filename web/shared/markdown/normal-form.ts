// What "the same document" means for the round trip: spellings (hints) and differences
// Markdown cannot express are ignored.

import type { Node as PMNode } from "@tiptap/pm/model";
import { HINT_SET } from "./schema.ts";
import { normalizeTables } from "./parse.ts";

type Json = Record<string, unknown>;

const EMPHASIS = ["bold", "italic", "strike"];

function stripAttrs(attrs: Record<string, unknown> | undefined): Json | undefined {
  if (!attrs) return undefined;
  const out: Json = {};
  let any = false;
  for (const [k, v] of Object.entries(attrs)) {
    if (HINT_SET.has(k)) continue;
    out[k] = v;
    any = true;
  }
  return any ? out : undefined;
}

function markJson(mark: { type: { name: string }; attrs: Record<string, unknown> }): Json {
  const attrs = stripAttrs(mark.attrs);
  return attrs ? { type: mark.type.name, attrs } : { type: mark.type.name };
}

interface Item {
  ch: string | null; // one UTF-16 unit of text, or null for an inline node
  node: Json | null;
  marks: Json[];
}

function hasMark(item: Item, name: string): boolean {
  return item.marks.some((m) => m.type === name);
}

function dropMark(item: Item, name: string): void {
  item.marks = item.marks.filter((m) => m.type !== name);
}

const isWs = (item: Item) => item.ch !== null && /\s/.test(item.ch);
const isSpaceTab = (item: Item) => item.ch === " " || item.ch === "\t";
const isBreak = (item: Item) => item.node?.type === "hardBreak";

function normalizeInline(parent: PMNode, heading: boolean): Json[] {
  let items: Item[] = [];
  parent.forEach((child) => {
    const marks = child.marks.map(markJson);
    if (child.isText) {
      for (const ch of child.text!) items.push({ ch: heading && ch === "\n" ? " " : ch, node: null, marks });
    } else if (heading && child.type.name === "hardBreak") {
      items.push({ ch: " ", node: null, marks });
    } else {
      const attrs = stripAttrs(child.attrs);
      items.push({ ch: null, node: attrs ? { type: child.type.name, attrs } : { type: child.type.name }, marks });
    }
  });
  // Spaces and tabs before a line feed, a hard break or the end.
  const kept: Item[] = [];
  for (let i = items.length - 1, dropping = true; i >= 0; i--) {
    const it = items[i]!;
    if (it.ch === "\n" || isBreak(it)) dropping = true;
    else if (!(dropping && isSpaceTab(it))) dropping = false;
    if (dropping && isSpaceTab(it)) continue;
    kept.push(it);
  }
  items = kept.reverse();
  // Hard breaks followed only by hard breaks or whitespace write nothing at the end of a
  // textblock, so they are not part of its content either.
  let end = items.length;
  while (end > 0 && (isWs(items[end - 1]!) || isBreak(items[end - 1]!))) end--;
  let start = 0;
  while (start < end && items[start]!.ch === "\n") start++;
  items = items.slice(start, end);
  const lostStart = new Set<Item>();
  const lostEnd = new Set<Item>();
  for (const name of EMPHASIS) {
    let i = 0;
    while (i < items.length) {
      if (!hasMark(items[i]!, name)) {
        i++;
        continue;
      }
      let j = i;
      while (j < items.length && hasMark(items[j]!, name)) j++;
      for (let k = i; k < j && isWs(items[k]!); k++) {
        dropMark(items[k]!, name);
        lostStart.add(items[k]!);
      }
      for (let k = j - 1; k >= i && isWs(items[k]!) && (hasMark(items[k]!, name) || lostStart.has(items[k]!)); k--) {
        dropMark(items[k]!, name);
        lostEnd.add(items[k]!);
      }
      i = j;
    }
  }
  {
    let i = 0;
    while (i < items.length) {
      if (!hasMark(items[i]!, "underline")) {
        i++;
        continue;
      }
      let j = i;
      while (j < items.length && hasMark(items[j]!, "underline")) j++;
      for (let k = i; k < j && isWs(items[k]!) && lostStart.has(items[k]!); k++) dropMark(items[k]!, "underline");
      for (let k = j - 1; k >= i && isWs(items[k]!) && lostEnd.has(items[k]!); k--) dropMark(items[k]!, "underline");
      i = j;
    }
  }
  const out: Json[] = [];
  for (const it of items) {
    const marksKey = JSON.stringify(it.marks);
    if (it.ch !== null) {
      const last = out[out.length - 1];
      if (last && last.type === "text" && JSON.stringify(last.marks ?? []) === marksKey) {
        last.text = (last.text as string) + it.ch;
        continue;
      }
      const t: Json = { type: "text", text: it.ch };
      if (it.marks.length) t.marks = it.marks;
      out.push(t);
    } else {
      const n: Json = { ...it.node! };
      if (it.marks.length) n.marks = it.marks;
      out.push(n);
    }
  }
  for (const o of out) if (o.marks === undefined) delete o.marks;
  return out;
}

function flattenTitle(node: PMNode): string {
  let text = "";
  node.forEach((c) => {
    if (c.isText) text += c.text;
  });
  return text.replace(/[\r\n]+/g, " ").trim();
}

function htmlOnlyParagraph(node: PMNode): string | null {
  if (node.type.name !== "paragraph" || node.childCount === 0) return null;
  let raw = 0;
  let source = "";
  let ok = true;
  node.forEach((c) => {
    if (c.marks.length) ok = false;
    else if (c.type.name === "rawInline" && c.attrs.kind === "html") {
      raw++;
      source += c.attrs.source;
    } else if (c.isText && !/\S/.test(c.text!)) source += c.text;
    else ok = false;
  });
  return ok && raw > 0 ? source.trim() : null;
}

function normNode(node: PMNode): Json {
  const name = node.type.name;
  if (name === "title") {
    const text = flattenTitle(node);
    return text ? { type: "title", content: [{ type: "text", text }] } : { type: "title" };
  }
  const html = htmlOnlyParagraph(node);
  if (html !== null) return { type: "rawBlock", attrs: { kind: "html", source: html } };
  const out: Json = { type: name };
  let attrs = stripAttrs(node.attrs);
  if (name === "rawBlock" && node.attrs.kind === "html") attrs = { ...attrs, source: String(node.attrs.source).trim() };
  if (attrs) out.attrs = attrs;
  if (node.isText) {
    out.text = node.text;
    return out;
  }
  if (node.isTextblock) {
    const content = normalizeInline(node, name === "heading");
    if (content.length) out.content = content;
    return out;
  }
  if (node.childCount) {
    const content: Json[] = [];
    node.forEach((c) => content.push(normNode(c)));
    out.content = content;
  }
  return out;
}

function isEmptyParagraph(node: PMNode): boolean {
  return node.type.name === "paragraph" && node.childCount === 0;
}

export function markdownNormalForm(doc: PMNode): string {
  const normal = normalizeTables(doc);
  const children: PMNode[] = [];
  normal.forEach((c) => children.push(c));
  if (children.length && children[0]!.type.name === "title" && !flattenTitle(children[0]!)) children.shift();
  while (children.length && isEmptyParagraph(children[children.length - 1]!)) children.pop();
  return JSON.stringify({ type: "doc", content: children.map(normNode) });
}

export function blockNormalForm(node: PMNode): string {
  return JSON.stringify(normNode(normalizeTables(node)));
}
