// Find in note as editor state: the query, its hits, the current one and their
// highlights. Edits recompute the hits and keep the same occurrence current;
// edits made while an input method composes only move the hits until it ends.
import { Extension } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { NodeSelection, Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import { chooseCurrent, findHits, foldQuery, type Hit } from "./find-hits.ts";

export const FIND_HIT = "qm-find-hit";
export const FIND_CURRENT = "qm-find-hit--current";

export interface FindState {
  query: string;
  hits: Hit[];
  current: number;
  decorations: DecorationSet;
  stale: boolean;
}

type FindMeta = { query: string } | { current: number } | { refresh: true };

export const findKey = new PluginKey<FindState>("qm-find");

const EMPTY: FindState = { query: "", hits: [], current: -1, decorations: DecorationSet.empty, stale: false };

/** The highlights of the hits from index `start` up to (not including) `end`. */
function hitDecorations(hits: readonly Hit[], current: number, start = 0, end = hits.length): Decoration[] {
  const decorations: Decoration[] = [];
  for (let index = start; index < end; index += 1) {
    const hit = hits[index]!;
    // Repeated hits of one node draw one highlight, current when any of them is.
    let last = index;
    if (hit.node) while (last + 1 < hits.length && hits[last + 1]!.node && hits[last + 1]!.from === hit.from) last += 1;
    const isCurrent = current >= index && current <= last;
    const attrs = { class: isCurrent ? `${FIND_HIT} ${FIND_CURRENT}` : FIND_HIT };
    const spec = isCurrent ? { current: true } : {};
    decorations.push(hit.node ? Decoration.node(hit.from, hit.to, attrs, spec) : Decoration.inline(hit.from, hit.to, attrs, spec));
    index = last;
  }
  return decorations;
}

export function decorate(doc: PMNode, hits: readonly Hit[], current: number): DecorationSet {
  return hits.length === 0 ? DecorationSet.empty : DecorationSet.create(doc, hitDecorations(hits, current));
}

/** The part of the new document an edit touched, widened to whole top-level blocks; null when nothing changed. */
function touchedBlocks(tr: Transaction): { from: number; to: number } | null {
  let from = Infinity;
  let to = -Infinity;
  tr.mapping.maps.forEach((map, index) => {
    const rest = tr.mapping.slice(index + 1);
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      from = Math.min(from, rest.map(newStart, -1));
      to = Math.max(to, rest.map(newEnd, 1));
    });
  });
  if (from > to) return null;
  const size = tr.doc.content.size;
  const $from = tr.doc.resolve(Math.max(0, Math.min(from, size)));
  const $to = tr.doc.resolve(Math.max(0, Math.min(to, size)));
  return { from: $from.depth > 0 ? $from.before(1) : $from.pos, to: $to.depth > 0 ? $to.after(1) : $to.pos };
}

/**
 * The highlights after an edit: the old ones moved, and only those of the touched
 * blocks and of the current hit drawn again. A long note with thousands of hits
 * would otherwise rebuild every highlight on every key.
 */
function redecorate(value: FindState, tr: Transaction, hits: readonly Hit[], current: number): DecorationSet {
  const touched = touchedBlocks(tr);
  if (!touched || value.decorations === DecorationSet.empty) return decorate(tr.doc, hits, current);
  let set = value.decorations.map(tr.mapping, tr.doc);
  const hit = hits[current];
  // Outside the touched blocks only the old and the new current highlight change.
  const outside = set.find(undefined, undefined, (spec: { current?: boolean }) => spec.current === true);
  if (hit) outside.push(...set.find(hit.from, hit.to).filter((decoration) => decoration.from === hit.from));
  set = set.remove([...set.find(touched.from, touched.to), ...outside]);
  let start = hits.findIndex((candidate) => candidate.to >= touched.from);
  if (start < 0) start = hits.length;
  let end = start;
  while (end < hits.length && hits[end]!.from <= touched.to) end += 1;
  // A node's repeated hits are drawn from the first of them.
  const groupStart = (index: number) => {
    let first = index;
    while (first > 0 && hits[first]!.node && hits[first - 1]!.node && hits[first - 1]!.from === hits[first]!.from) first -= 1;
    return first;
  };
  while (start > 0 && start < hits.length && groupStart(start) < start) start -= 1;
  const redraw = new Set<number>();
  for (const decoration of outside) {
    const index = hits.findIndex((candidate) => candidate.from === decoration.from);
    if (index >= 0 && (index < start || index >= end)) redraw.add(groupStart(index));
  }
  if (hit && (current < start || current >= end)) redraw.add(groupStart(current));
  const fresh = hitDecorations(hits, current, start, end);
  for (const index of redraw) fresh.push(...hitDecorations(hits, current, index, index + 1));
  return set.add(tr.doc, fresh);
}

function searched(doc: PMNode, query: string, at: number): FindState {
  const hits = findHits(doc, query);
  const current = chooseCurrent(hits, at);
  return { query, hits, current, decorations: decorate(doc, hits, current), stale: false };
}

/** Hits moved through an edit made while composing: nothing is searched until the composition ends. */
function mapped(value: FindState, tr: Transaction): FindState {
  const hits: Hit[] = [];
  for (const hit of value.hits) {
    const from = tr.mapping.map(hit.from, 1);
    const to = tr.mapping.map(hit.to, -1);
    if (from < to) hits.push({ from, to, node: hit.node });
  }
  const current = hits.length === 0 ? -1 : Math.min(Math.max(value.current, 0), hits.length - 1);
  return { ...value, hits, current, decorations: value.decorations.map(tr.mapping, tr.doc), stale: true };
}

export function applyFind(tr: Transaction, value: FindState, state: EditorState): FindState {
  const meta = tr.getMeta(findKey) as FindMeta | undefined;
  if (meta && "query" in meta) {
    const query = foldQuery(meta.query);
    return query === "" ? EMPTY : searched(state.doc, query, state.selection.from);
  }
  if (value.query === "") return value;
  if (meta && "current" in meta) {
    return { ...value, current: meta.current, decorations: decorate(state.doc, value.hits, meta.current) };
  }
  const refresh = meta !== undefined && "refresh" in meta;
  if (!tr.docChanged && !refresh) return value;
  if (tr.docChanged && tr.getMeta("composition") !== undefined) return mapped(value, tr);
  const previous = value.current >= 0 ? value.hits[value.current] : undefined;
  const at = previous ? tr.mapping.map(previous.from, 1) : state.selection.from;
  if (refresh || value.stale) return searched(state.doc, value.query, at);
  const hits = findHits(state.doc, value.query);
  const current = chooseCurrent(hits, at);
  return { query: value.query, hits, current, decorations: redecorate(value, tr, hits, current), stale: false };
}

export function findState(state: EditorState): FindState {
  return findKey.getState(state) ?? EMPTY;
}

function dispatchMeta(view: EditorView, meta: FindMeta): void {
  view.dispatch(view.state.tr.setMeta(findKey, meta).setMeta("addToHistory", false));
}

/** Applies the query (folded by the plugin); an empty text removes every highlight. */
export function setFindQuery(view: EditorView, text: string): FindState {
  dispatchMeta(view, { query: text });
  return findState(view.state);
}

/** Centres the current hit's element in the view. */
export function revealCurrent(view: EditorView): void {
  const { hits, current } = findState(view.state);
  const hit = hits[current];
  if (!hit) return;
  let element: Element | null = null;
  if (hit.node) {
    const dom = view.nodeDOM(hit.from);
    element = dom instanceof Element ? dom : dom?.parentElement ?? null;
  } else {
    const { node } = view.domAtPos(hit.from + 1);
    element = node instanceof Element ? node : node.parentElement;
  }
  element?.scrollIntoView?.({ block: "center" });
}

export function stepFind(view: EditorView, delta: number): void {
  const { hits, current } = findState(view.state);
  const count = hits.length;
  if (count === 0) return;
  dispatchMeta(view, { current: (((current + delta) % count) + count) % count });
  revealCurrent(view);
}

/** Ends the search; with `select`, the current hit becomes the selection and the editor takes the focus. */
export function closeFind(view: EditorView, select: boolean): void {
  const { hits, current } = findState(view.state);
  const hit = hits[current];
  let tr = view.state.tr.setMeta(findKey, { query: "" } satisfies FindMeta).setMeta("addToHistory", false);
  if (select && hit) {
    tr = tr.setSelection(hit.node ? NodeSelection.create(tr.doc, hit.from) : TextSelection.create(tr.doc, hit.from, hit.to));
  }
  view.dispatch(tr);
  if (select && hit) view.focus();
}

export const qmFind = Extension.create({
  name: "qmFind",
  addProseMirrorPlugins() {
    let timer: ReturnType<typeof setTimeout> | null = null;
    return [
      new Plugin<FindState>({
        key: findKey,
        state: {
          init: () => EMPTY,
          apply: (tr, value, _old, state) => applyFind(tr, value, state),
        },
        props: {
          decorations: (state) => findKey.getState(state)?.decorations ?? null,
          handleDOMEvents: {
            compositionend: (view) => {
              if (timer !== null) clearTimeout(timer);
              timer = setTimeout(() => {
                timer = null;
                if (view.isDestroyed || view.composing || !findState(view.state).stale) return;
                dispatchMeta(view, { refresh: true });
              }, 0);
              return false;
            },
          },
        },
        view: () => ({
          destroy: () => {
            if (timer !== null) clearTimeout(timer);
          },
        }),
      }),
    ];
  },
});
