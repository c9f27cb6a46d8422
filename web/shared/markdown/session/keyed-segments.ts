// Segments of an opened or read-back note whose keys are worked out only when read.

import type { Node as PMNode } from "@tiptap/pm/model";
import type { ReferenceMap } from "../parse.ts";
import { groupKey, nodeJson } from "./keys.ts";
import type { ItemSegment, Segment } from "./types.ts";

// A segment whose key and predecessor's key are worked out on first reading: the key from
// the segment's own nodes (which `adoptDocument` may point at another schema's copy), the
// predecessor's from the segment before it, let go once read.
export class KeyedSegment implements Segment {
  gap: string;
  slice: string;
  first: boolean;
  type: string;
  predType: string | null;
  items?: ItemSegment[];
  ordered?: boolean;
  marker?: string | null;
  group: PMNode[];
  prev: PMNode | null;
  refs: ReferenceMap;
  // Remembered by the session once (see `remember`).
  entered = false;
  private keyMemo: string | undefined;
  private predMemo: string | undefined;
  private pred: Segment | null;

  constructor(
    fields: { gap: string; slice: string; first: boolean; type: string; predType: string | null; marker?: string | null },
    group: PMNode[],
    prev: PMNode | null,
    refs: ReferenceMap,
    pred: Segment | null,
  ) {
    this.gap = fields.gap;
    this.slice = fields.slice;
    this.first = fields.first;
    this.type = fields.type;
    this.predType = fields.predType;
    if (fields.marker !== undefined) this.marker = fields.marker;
    this.group = group;
    this.prev = prev;
    this.refs = refs;
    this.pred = pred;
  }

  get key(): string {
    return (this.keyMemo ??= groupKey(this.group, this.prev, this.refs));
  }

  get predKey(): string {
    if (this.predMemo === undefined) {
      this.predMemo = this.pred ? this.pred.key : "";
      this.pred = null;
    }
    return this.predMemo;
  }
}

// A list item's segment, its key worked out on first reading from the list's nodes, which
// `adoptDocument` may move.
export class KeyedItem implements ItemSegment {
  private memo: string | undefined;

  constructor(
    private readonly seg: Segment,
    private readonly index: number,
    readonly gap: string,
    readonly slice: string,
  ) {}

  get key(): string {
    if (this.memo === undefined) {
      const group = this.seg.group!;
      this.memo = nodeJson(group[group.length - 1]!.child(this.index));
    }
    return this.memo;
  }
}
