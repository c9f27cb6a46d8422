// Opening a note: front matter and byte-order mark set aside, the body parsed into the
// document, and each block's source remembered as a segment for the saves to reuse.

import { Fragment, type Node as PMNode, type Schema } from "@tiptap/pm/model";
import { frontMatterLength } from "../front-matter.ts";
import { parseMarkdown, type BlockRecord, type ReferenceMap } from "../parse.ts";
import { markdownSchemaOf } from "../schema.ts";
import { flattenTitleText } from "../serialize.ts";
import { family } from "../block-kinds.ts";
import { remember } from "./block-memory.ts";
import { KeyedItem, KeyedSegment } from "./keyed-segments.ts";
import { blockTypeName } from "./keys.ts";
import { lineEndingStyle, splitBodyLines, toLf, type BodyLines } from "./line-endings.ts";
import type { MarkdownSession, Segment } from "./types.ts";

interface Opened {
  session: MarkdownSession;
  doc: PMNode;
}

// The parsed body's blocks cut into groups as its records say: `rest` holds the blocks no
// record covers, `whole` says whether every record found its blocks.
export function groupsOfRecords(parsed: PMNode, records: BlockRecord[]): { groups: PMNode[][]; rest: PMNode[]; whole: boolean } {
  const children: PMNode[] = [];
  parsed.forEach((c) => children.push(c));
  const groups: PMNode[][] = [];
  let at = 0;
  for (const r of records) {
    const size = r.empties + 1;
    if (at + size > children.length) return { groups, rest: children.slice(at), whole: false };
    groups.push(children.slice(at, at + size));
    at += size;
  }
  return { groups, rest: children.slice(at), whole: true };
}

function buildNoteDocument(
  schema: Schema,
  parsed: PMNode,
  records: BlockRecord[],
): { doc: PMNode; groups: PMNode[][] } {
  const { groups, rest } = groupsOfRecords(parsed, records);
  const titleType = schema.nodes.title!;
  let title: PMNode;
  const firstBlock = groups[0]?.[groups[0].length - 1];
  if (firstBlock && firstBlock.type.name === "heading" && firstBlock.attrs.level === 1) {
    const text = flattenTitleText(firstBlock);
    title = titleType.create(
      { markup: firstBlock.attrs.markup ?? null, heading: firstBlock.toJSON() },
      text ? schema.text(text) : null,
    );
    groups[0] = [title];
  } else {
    title = titleType.create();
  }
  const content: PMNode[] = groups[0]?.[0] === title ? [] : [title];
  for (const g of groups) content.push(...g);
  content.push(...rest);
  if (content.length === 1) content.push(schema.nodes.paragraph!.create());
  return { doc: schema.topNodeType.create(null, Fragment.fromArray(content)), groups };
}

// The segments of a parsed body: each group's source and the gap before it, a list's
// items each with theirs. `keys` off leaves the keys empty.
export function segmentsOf(body: string, lines: BodyLines, records: BlockRecord[], groups: PMNode[][], references: ReferenceMap, keys: boolean): { segments: Segment[]; end: number } {
  const segments: Segment[] = [];
  let prevEnd = 0;
  let prevBlock: PMNode | null = null;
  for (let i = 0; i < groups.length; i++) {
    const r = records[i]!;
    const group = groups[i]!;
    const block = group[group.length - 1]!;
    const start = lines.starts[r.first] ?? body.length;
    const end = lines.contentEnds[r.end - 1] ?? body.length;
    const prev = segments[i - 1];
    const fields = {
      gap: body.slice(prevEnd, start),
      slice: body.slice(start, end),
      first: i === 0,
      type: blockTypeName(block),
      predType: prev ? prev.type : null,
    };
    const seg: Segment = keys ? new KeyedSegment(fields, group, prevBlock, references, prev ?? null) : { ...fields, key: "", predKey: "" };
    if (family(block) && r.items.length === block.childCount) {
      let itemPrev = start;
      seg.items = r.items.map((it, k) => {
        const s = lines.starts[it.first] ?? body.length;
        const e = lines.contentEnds[it.end - 1] ?? body.length;
        const gap = body.slice(itemPrev, s);
        const slice = body.slice(s, e);
        itemPrev = e;
        return keys ? new KeyedItem(seg, k, gap, slice) : { key: "", gap, slice };
      });
      seg.ordered = block.type.name === "orderedList";
    }
    segments.push(seg);
    prevEnd = end;
    prevBlock = block;
  }
  return { segments, end: prevEnd };
}

// `withKeys` off skips the block keys and the cache: the re-parse check of a save needs
// neither unless the save falls back.
export function openInternal(text: string, schema: Schema, withKeys = true): Opened {
  const bom = text.startsWith("\uFEFF") ? "\uFEFF" : "";
  const afterBom = text.slice(bom.length);
  const fmLen = frontMatterLength(afterBom);
  const frontMatter = afterBom.slice(0, fmLen);
  const body = afterBom.slice(fmLen);
  const lines = splitBodyLines(body);
  const parsed = parseMarkdown(toLf(body), { afterFrontMatter: fmLen > 0, schema });
  const { doc, groups } = buildNoteDocument(schema, parsed.doc, parsed.records);
  const { segments, end } = segmentsOf(body, lines, parsed.records, groups, parsed.references, withKeys);
  const session: MarkdownSession = {
    bom,
    eol: lineEndingStyle(text),
    frontMatter,
    trailing: segments.length ? body.slice(end) : body,
    hadBlocks: segments.length > 0,
    emptyBody: segments.length ? "" : body,
    segments,
    cache: new Map(),
    gaps: new Map(),
    references: parsed.references,
    text,
    schema,
    cacheBytes: 0,
    ages: new Map(),
    age: 0,
    pending: new Map(),
    aligned: true,
  };
  if (withKeys) remember(session, segments);
  return { session, doc };
}

export function openMarkdownSession(text: string, schema: Schema = markdownSchemaOf()): Opened {
  return openInternal(text, schema);
}

// The document a note shows, for readers that keep no session (HTML for copying and
// exporting).
export function noteDocument(text: string, schema: Schema = markdownSchemaOf()): PMNode {
  return openInternal(text, schema, false).doc;
}

export function markdownTitleText(text: string): string {
  if (!/\S/.test(text)) return "";
  const { doc } = openInternal(text, markdownSchemaOf());
  const first = doc.firstChild;
  return first && first.type.name === "title" ? first.textContent.trim() : "";
}
