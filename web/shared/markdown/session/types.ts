// What a session remembers of the note it opened, and what a save reports.

import type { Node as PMNode, Schema } from "@tiptap/pm/model";
import type { ReferenceMap } from "../parse.ts";

export interface ItemSegment {
  key: string;
  gap: string;
  slice: string;
}

export interface Segment {
  key: string;
  gap: string;
  slice: string;
  first: boolean;
  type: string;
  predType: string | null;
  predKey: string;
  items?: ItemSegment[];
  ordered?: boolean;
  // A list's first marker, once worked out.
  marker?: string | null;
  // The document's nodes the segment was made from, the block before them and the
  // definitions then. A later document holding the same nodes after the same block holds
  // the same block, so its key, a long string, is worked out only where nodes changed.
  group?: PMNode[];
  prev?: PMNode | null;
  refs?: ReferenceMap;
}

export interface MarkdownSession {
  bom: string;
  eol: string;
  frontMatter: string;
  trailing: string;
  hadBlocks: boolean;
  // What followed the front matter when the note was opened without a block ("" when it had
  // blocks): a note whose blocks were all written and then all deleted ends as it began.
  emptyBody: string;
  segments: Segment[];
  cache: Map<string, Segment[]>;
  gaps: Map<string, Map<string, string>>;
  references: ReferenceMap;
  text: string;
  schema: Schema;
  cacheBytes: number;
  // When each cached key was last remembered: the oldest go first when over budget.
  ages: Map<string, number>;
  age: number;
  // Segments not yet in the cache, by the shape of their block (see `shapeOf`), in the
  // order they were remembered: a key is worked out only when a block of the same shape
  // is looked up, and entries for one key still go in in order.
  pending: Map<string, { seg: Segment; age: number }[]>;
  // The last text read back has its blocks exactly where the segments say; only then can
  // a save read back just the stretch it rewrote.
  aligned: boolean;
}

export type SaveMode = "lossless" | "canonical" | "lossy";

export interface SaveStats {
  mode: SaveMode;
  reused: number;
  fromCache: number;
  itemLevel: number;
  generated: number;
  unescaped: number;
  someEscapes: number;
  noHints: number;
  blockCanonical: number;
  regeneratedGaps: number;
  repairs: number;
  respelled: number;
  spliced: number;
  changedSegments: number[];
  trailing: string;
  candidate?: string;
  canonicalOk?: boolean;
  unrepresentable: number[];
  // How the candidate was read back: only the rewritten stretch with a block either side,
  // or all of it.
  check: "window" | "full";
}

export interface SerializeMarkdownOptions {
  granularity?: "block" | "item";
  // "full" always reads the whole candidate back; the default reads back only the blocks
  // around what changed when that is enough to decide.
  check?: "window" | "full";
}
