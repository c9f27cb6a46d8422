// What "the same document" means for the round trip: spellings (hints) and differences
// Markdown cannot express are ignored.

import type { Node as PMNode } from "@tiptap/pm/model";
import { isEmptyParagraph } from "./block-kinds.ts";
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

// Inline content is normalised character by character; mark sets are interned so that a
// long paragraph costs a few arrays rather than an object per character.
class MarkSets {
  private ids = new Map<string, number>();
  sets: Json[][] = [];
  names: Set<string>[] = [];
  private without = new Map<string, number>();

  intern(marks: Json[]): number {
    const key = JSON.stringify(marks);
    let id = this.ids.get(key);
    if (id === undefined) {
      id = this.sets.length;
      this.ids.set(key, id);
      this.sets.push(marks);
      this.names.push(new Set(marks.map((m) => m.type as string)));
    }
    return id;
  }

  has(id: number, name: string): boolean {
    return this.names[id]!.has(name);
  }

  drop(id: number, name: string): number {
    const key = `${id}:${name}`;
    let next = this.without.get(key);
    if (next === undefined) {
      next = this.intern(this.sets[id]!.filter((m) => m.type !== name));
      this.without.set(key, next);
    }
    return next;
  }
}

// Whitespace as JavaScript's \s sees it.
function isWsCode(c: number): boolean {
  return (
    (c >= 9 && c <= 13) ||
    c === 32 ||
    c === 160 ||
    c === 5760 ||
    (c >= 8192 && c <= 8202) ||
    c === 8232 ||
    c === 8233 ||
    c === 8239 ||
    c === 8287 ||
    c === 12288 ||
    c === 65279
  );
}

// One position per UTF-16 unit of text and one per inline node (flagged, with its JSON
// in `nodes`, in order); typed arrays keep long paragraphs cheap.
interface Flat {
  text: string;
  isNode: Uint8Array;
  marks: Int32Array;
  nodes: Json[];
}

function compact(flat: Flat, keep: Uint8Array): Flat {
  const n = flat.text.length;
  let count = 0;
  for (let i = 0; i < n; i++) count += keep[i]!;
  if (count === n) return flat;
  const isNode = new Uint8Array(count);
  const marks = new Int32Array(count);
  const nodes: Json[] = [];
  const parts: string[] = [];
  let nodeAt = 0;
  let runStart = -1;
  let o = 0;
  for (let i = 0; i < n; i++) {
    if (flat.isNode[i]) {
      if (keep[i]) nodes.push(flat.nodes[nodeAt]!);
      nodeAt++;
    }
    if (keep[i]) {
      if (runStart < 0) runStart = i;
      isNode[o] = flat.isNode[i]!;
      marks[o] = flat.marks[i]!;
      o++;
    } else if (runStart >= 0) {
      parts.push(flat.text.slice(runStart, i));
      runStart = -1;
    }
  }
  if (runStart >= 0) parts.push(flat.text.slice(runStart));
  return { text: parts.join(""), isNode, marks, nodes };
}

function normalizeInline(parent: PMNode, heading: boolean): Json[] {
  const sets = new MarkSets();
  const pieces: string[] = [];
  const pieceMarks: number[] = [];
  const pieceIsNode: boolean[] = [];
  const nodes: Json[] = [];
  // Most children share their mark arrays (unmarked text shares one), so the set id is
  // looked up by array before any JSON is built.
  const byArray = new Map<readonly unknown[], number>();
  parent.forEach((child) => {
    let id = byArray.get(child.marks);
    if (id === undefined) {
      id = sets.intern(child.marks.map(markJson));
      byArray.set(child.marks, id);
    }
    if (child.isText) {
      pieces.push(heading ? child.text!.replace(/\n/g, " ") : child.text!);
      pieceIsNode.push(false);
    } else if (heading && child.type.name === "hardBreak") {
      pieces.push(" ");
      pieceIsNode.push(false);
    } else {
      const attrs = stripAttrs(child.attrs);
      nodes.push(attrs ? { type: child.type.name, attrs } : { type: child.type.name });
      pieces.push("\uFFFC");
      pieceIsNode.push(true);
    }
    pieceMarks.push(id);
  });
  const text = pieces.join("");
  let flat: Flat = { text, isNode: new Uint8Array(text.length), marks: new Int32Array(text.length), nodes };
  for (let p = 0, at = 0; p < pieces.length; p++) {
    const len = pieces[p]!.length;
    flat.marks.fill(pieceMarks[p]!, at, at + len);
    if (pieceIsNode[p]) flat.isNode[at] = 1;
    at += len;
  }
  const breakAt = (f: Flat, i: number, nodeIndex: number) => f.isNode[i] === 1 && f.nodes[nodeIndex]!.type === "hardBreak";
  // Spaces and tabs before a line feed, a hard break or the end.
  {
    const n = flat.text.length;
    const keep = new Uint8Array(n).fill(1);
    let nodeIndex = flat.nodes.length;
    for (let i = n - 1, dropping = true; i >= 0; i--) {
      const isNode = flat.isNode[i] === 1;
      if (isNode) nodeIndex--;
      const c = flat.text.charCodeAt(i);
      const spaceTab = !isNode && (c === 32 || c === 9);
      if ((!isNode && c === 10) || breakAt(flat, i, nodeIndex)) dropping = true;
      else if (!(dropping && spaceTab)) dropping = false;
      if (dropping && spaceTab) keep[i] = 0;
    }
    flat = compact(flat, keep);
  }
  // Hard breaks followed only by hard breaks or whitespace write nothing at the end of a
  // textblock, so they are not part of its content either; line feeds at the start go.
  {
    const n = flat.text.length;
    const keep = new Uint8Array(n).fill(1);
    let nodeIndex = flat.nodes.length;
    for (let i = n - 1; i >= 0; i--) {
      const isNode = flat.isNode[i] === 1;
      if (isNode) nodeIndex--;
      if (isNode ? breakAt(flat, i, nodeIndex) : isWsCode(flat.text.charCodeAt(i))) keep[i] = 0;
      else break;
    }
    for (let i = 0; i < n && keep[i] && !flat.isNode[i] && flat.text.charCodeAt(i) === 10; i++) keep[i] = 0;
    flat = compact(flat, keep);
  }
  const n = flat.text.length;
  const marks = flat.marks;
  const ws = (k: number) => flat.isNode[k] === 0 && isWsCode(flat.text.charCodeAt(k));
  const lostStart = new Uint8Array(n);
  const lostEnd = new Uint8Array(n);
  for (const name of EMPHASIS) {
    let i = 0;
    while (i < n) {
      if (!sets.has(marks[i]!, name)) {
        i++;
        continue;
      }
      let j = i;
      while (j < n && sets.has(marks[j]!, name)) j++;
      for (let k = i; k < j && ws(k); k++) {
        marks[k] = sets.drop(marks[k]!, name);
        lostStart[k] = 1;
      }
      for (let k = j - 1; k >= i && ws(k); k--) {
        marks[k] = sets.drop(marks[k]!, name);
        lostEnd[k] = 1;
      }
      i = j;
    }
  }
  {
    let i = 0;
    while (i < n) {
      if (!sets.has(marks[i]!, "underline")) {
        i++;
        continue;
      }
      let j = i;
      while (j < n && sets.has(marks[j]!, "underline")) j++;
      for (let k = i; k < j && ws(k) && lostStart[k]; k++) marks[k] = sets.drop(marks[k]!, "underline");
      for (let k = j - 1; k >= i && ws(k) && lostEnd[k]; k--) marks[k] = sets.drop(marks[k]!, "underline");
      i = j;
    }
  }
  const out: Json[] = [];
  let nodeAt = 0;
  let i = 0;
  while (i < n) {
    const id = marks[i]!;
    const set = sets.sets[id]!;
    if (flat.isNode[i]) {
      const node: Json = { ...flat.nodes[nodeAt++]! };
      if (set.length) node.marks = set;
      out.push(node);
      i++;
      continue;
    }
    let j = i;
    while (j < n && !flat.isNode[j] && marks[j] === id) j++;
    const t: Json = { type: "text", text: flat.text.slice(i, j) };
    if (set.length) t.marks = set;
    out.push(t);
    i = j;
  }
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

// Nodes are immutable and unchanged blocks keep their identity between editor states,
// so a block's normal form is worked out once.
const blockCache = new WeakMap<PMNode, string>();

function cachedBlock(node: PMNode): string {
  let s = blockCache.get(node);
  if (s === undefined) {
    s = JSON.stringify(normNode(normalizeTables(node)));
    blockCache.set(node, s);
  }
  return s;
}

export function markdownNormalForm(doc: PMNode): string {
  const children: PMNode[] = [];
  doc.forEach((c) => children.push(c));
  if (children.length && children[0]!.type.name === "title" && !flattenTitle(children[0]!)) children.shift();
  while (children.length && isEmptyParagraph(children[children.length - 1]!)) children.pop();
  return `{"type":"doc","content":[${children.map(cachedBlock).join(",")}]}`;
}

export function blockNormalForm(node: PMNode): string {
  return cachedBlock(node);
}
