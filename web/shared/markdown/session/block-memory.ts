// The session's memory of blocks it has written: the source of each key, and the gap
// each key had after each predecessor, for a block that comes back after it left.

import { shapeOf } from "./keys.ts";
import { KeyedSegment } from "./keyed-segments.ts";
import type { MarkdownSession, Segment } from "./types.ts";

// A bound for very long notes: the memory of earlier blocks.
const CACHE_MAX_BYTES = 5 * 1024 * 1024;

// The memory: cache and gaps only grow, within a byte budget (oldest keys go first).
// A segment waits among the pending until a block of its shape is looked up; a segment
// remembered again (a block still in the note) is not entered twice.
export function remember(session: MarkdownSession, segments: Segment[]): void {
  for (const seg of segments) {
    if (!(seg instanceof KeyedSegment) || seg.entered) continue;
    seg.entered = true;
    const shape = shapeOf(seg.group);
    let list = session.pending.get(shape);
    if (!list) {
      list = [];
      session.pending.set(shape, list);
    }
    list.push({ seg, age: ++session.age });
    session.cacheBytes += seg.slice.length + seg.gap.length;
  }
  if (session.cacheBytes <= CACHE_MAX_BYTES) return;
  for (const shape of [...session.pending.keys()]) settle(session, shape);
  // The blocks in the note now are the youngest.
  for (const seg of session.segments) if (session.cache.has(seg.key)) session.ages.set(seg.key, ++session.age);
  const byAge = [...session.ages].sort((x, y) => x[1] - y[1]);
  for (const [oldest] of byAge) {
    if (session.cacheBytes <= CACHE_MAX_BYTES) break;
    for (const s of session.cache.get(oldest) ?? []) session.cacheBytes -= s.key.length + s.slice.length + s.gap.length;
    session.cache.delete(oldest);
    session.gaps.delete(oldest);
    session.ages.delete(oldest);
  }
}

// Enters the pending segments of one shape, in the order they were remembered.
export function settle(session: MarkdownSession, shape: string): void {
  const list = session.pending.get(shape);
  if (!list) return;
  session.pending.delete(shape);
  for (const { seg, age } of list) {
    session.cacheBytes -= seg.slice.length + seg.gap.length;
    let cached = session.cache.get(seg.key);
    if (!cached) {
      cached = [];
      session.cache.set(seg.key, cached);
    }
    session.ages.set(seg.key, Math.max(age, session.ages.get(seg.key) ?? 0));
    if (!cached.some((s) => s.slice === seg.slice && s.predKey === seg.predKey)) {
      cached.push(seg);
      session.cacheBytes += seg.key.length + seg.slice.length + seg.gap.length;
    }
    let byPred = session.gaps.get(seg.key);
    if (!byPred) {
      byPred = new Map();
      session.gaps.set(seg.key, byPred);
    }
    if (!byPred.has(seg.predKey)) byPred.set(seg.predKey, seg.gap);
  }
}
