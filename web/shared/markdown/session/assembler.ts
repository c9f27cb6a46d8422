// What one assembly of a candidate works from, and the segments it writes.

import type { Node as PMNode } from "@tiptap/pm/model";
import type { ReferenceMap } from "../parse.ts";
import { settle } from "./block-memory.ts";
import { shapeOf } from "./keys.ts";
import { withEol } from "./line-endings.ts";
import { matchSegments, type DocKeys, type Matched, type Spare } from "./match.ts";
import type { ItemSegment, MarkdownSession, SaveStats, Segment } from "./types.ts";

// A segment of the candidate: its keys are the document's, read from `DocKeys`.
export class OutputSegment implements Segment {
  items?: ItemSegment[];
  ordered?: boolean;

  constructor(
    readonly keys: DocKeys,
    readonly index: number,
    readonly gap: string,
    readonly slice: string,
    readonly type: string,
    readonly predType: string | null,
    readonly marker: string | null,
    // The old segment matched to this one.
    readonly from: Segment | undefined,
  ) {}

  get first(): boolean {
    return this.index === 0;
  }
  get key(): string {
    return this.keys.at(this.index);
  }
  get predKey(): string {
    return this.keys.pred(this.index);
  }
  get group(): PMNode[] {
    return this.keys.groups[this.index]!;
  }
  get prev(): PMNode | null {
    return this.keys.prevOf(this.index);
  }
  get refs(): ReferenceMap {
    return this.keys.refs;
  }
}

export interface Assembly {
  text: string;
  segments: OutputSegment[];
  trailing: string;
}

export interface Assembler {
  readonly session: MarkdownSession;
  readonly groups: PMNode[][];
  readonly keys: DocKeys;
  readonly forced: Set<number>;
  readonly granularity: "block" | "item";
  readonly refs: ReferenceMap;
  readonly stats: SaveStats;
  readonly oldSegs: Segment[];
  readonly oldFor: Matched;
  readonly spares: Spare[];
  readonly out: OutputSegment[];
  // The old segment each block was written from: matched whole, or edited in its old source.
  readonly writtenFrom: Int32Array;
  // The gap a block edited in place keeps where the block before it took the place of one of
  // its empty paragraphs: the rest of its old gap.
  readonly gapLeft: Map<number, string>;
}

export function startAssembly(
  session: MarkdownSession,
  groups: PMNode[][],
  keys: DocKeys,
  forced: Set<number>,
  granularity: "block" | "item",
  refs: ReferenceMap,
  stats: SaveStats,
): Assembler {
  const oldSegs = session.segments;
  const { oldFor, spares } = matchSegments(oldSegs, keys, forced);
  return { session, groups, keys, forced, granularity, refs, stats, oldSegs, oldFor, spares, out: [], writtenFrom: new Int32Array(groups.length).fill(-1), gapLeft: new Map() };
}

// Whether the memory holds a block with group i's key, for a group matched to nothing.
export function cacheHit(a: Assembler, i: number): boolean {
  if (a.forced.has(i) || a.oldFor.has(i)) return false;
  settle(a.session, shapeOf(a.groups[i]!));
  return a.session.cache.has(a.keys.at(i));
}

// The old segment right after the one matched to the block before, if `accept` takes it: where
// the block stood before an edit to it.
export function spareAfterAnchor(a: Assembler, i: number, accept: (spare: Spare) => boolean): Spare | undefined {
  const anchor = i > 0 ? a.oldFor.get(i - 1) : -1;
  return anchor === undefined ? undefined : a.spares.find((s) => s.index === anchor + 1 && accept(s));
}

// The gap a block gets when none of its own is kept: a blank line, and its empty paragraphs.
export function defaultGap(a: Assembler, i: number): string {
  const empties = a.groups[i]!.length - 1;
  return withEol("\n".repeat(i === 0 ? empties + (a.session.frontMatter !== "" ? 1 : 0) : 2 + empties), a.session.eol);
}
