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

function decorate(doc: PMNode, hits: readonly Hit[], current: number): DecorationSet {
  if (hits.length === 0) return DecorationSet.empty;
  const decorations: Decoration[] = [];
  for (let index = 0; index < hits.length; index += 1) {
    const hit = hits[index]!;
    // Repeated hits of one node draw one highlight, current when any of them is.
    let last = index;
    if (hit.node) while (last + 1 < hits.length && hits[last + 1]!.node && hits[last + 1]!.from === hit.from) last += 1;
    const isCurrent = current >= index && current <= last;
    const attrs = { class: isCurrent ? `${FIND_HIT} ${FIND_CURRENT}` : FIND_HIT };
    decorations.push(hit.node ? Decoration.node(hit.from, hit.to, attrs) : Decoration.inline(hit.from, hit.to, attrs));
    index = last;
  }
  return DecorationSet.create(doc, decorations);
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
  return searched(state.doc, value.query, at);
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
