// Captures going into the open note: where a dragged capture would land (the drop
// line), where one goes at the caret, the insertion itself as one undo step, and the
// records that tell the page when an insertion was edited, undone, redone or gone.
import { Extension } from "@tiptap/core";
import { closeHistory, redoDepth, undoDepth } from "@tiptap/pm/history";
import type { Node as PMNode } from "@tiptap/pm/model";
import { type EditorState, Plugin, PluginKey, Selection, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import { parseFragment } from "../../shared/markdown/index.ts";
import { draggedCapture, endCaptureDrag } from "./capture-host.ts";
import { inTitleLine } from "./title-line.ts";

export type FragmentEventKind = "edited" | "gone" | "undone" | "redone";

export interface InsertionRecord {
  from: number;
  to: number;
  present: boolean;
  /** The redo depth right after the undo that took the insertion out. */
  redoTop: number;
}

interface FragmentState {
  records: Map<number, InsertionRecord>;
  pulse: DecorationSet;
  events: [number, FragmentEventKind][];
}

type FragmentMeta = { add: { id: number; from: number; to: number } } | { unpulse: number };

export const fragmentKey = new PluginKey<FragmentState>("qm-fragment-drop");

// The history's own transactions (undo and redo) carry its plugin's meta.
const isHistory = (tr: Transaction) => tr.getMeta("history$") !== undefined;

const PULSE_MS = 1200;

let nextInsertionId = 1;

const titleEndOf = (doc: PMNode) => (doc.firstChild?.type.name === "title" ? doc.firstChild.nodeSize : 0);

/** The span a transaction inserted, in its final document, or null. */
function insertedSpan(tr: Transaction): [number, number] | null {
  let from = Infinity;
  let to = -Infinity;
  tr.mapping.maps.forEach((map, index) => {
    const rest = tr.mapping.slice(index + 1);
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      if (newEnd <= newStart) return;
      from = Math.min(from, rest.map(newStart, -1));
      to = Math.max(to, rest.map(newEnd, 1));
    });
  });
  return from < to ? [from, to] : null;
}

function pulseFor(doc: PMNode, id: number, from: number, to: number): Decoration[] {
  const decorations: Decoration[] = [];
  doc.forEach((node, offset) => {
    if (offset >= from && offset + node.nodeSize <= to) {
      decorations.push(Decoration.node(offset, offset + node.nodeSize, { class: "qm-pulse" }, { insertion: id }));
    }
  });
  return decorations;
}

function applyRecords(tr: Transaction, value: FragmentState, oldState: EditorState, newState: EditorState): FragmentState {
  const meta = tr.getMeta(fragmentKey) as FragmentMeta | undefined;
  if (!meta && !tr.docChanged) return value.events.length > 0 ? { ...value, events: [] } : value;
  const events: [number, FragmentEventKind][] = [];
  let records = value.records;
  if (tr.docChanged) {
    const history = isHistory(tr);
    records = new Map();
    for (const [id, record] of value.records) {
      if (record.present) {
        const start = tr.mapping.mapResult(record.from, 1);
        const end = tr.mapping.mapResult(record.to, -1);
        const from = start.pos;
        const to = end.pos;
        // Replaced as a whole (an undo puts back the empty paragraph it replaced): gone as well.
        if (to <= from || (start.deletedAfter && end.deletedBefore)) {
          if (history) {
            records.set(id, { from, to: from, present: false, redoTop: redoDepth(newState) });
            events.push([id, "undone"]);
          } else {
            events.push([id, "gone"]);
          }
          continue;
        }
        records.set(id, { ...record, from, to });
        if (!history) events.push([id, "edited"]);
        continue;
      }
      if (history && redoDepth(oldState) === record.redoTop && redoDepth(newState) === record.redoTop - 1) {
        const span = insertedSpan(tr);
        if (span) {
          records.set(id, { from: span[0], to: span[1], present: true, redoTop: 0 });
          events.push([id, "redone"]);
        } else {
          events.push([id, "gone"]);
        }
      } else if (history) {
        records.set(id, record);
      } else {
        events.push([id, "gone"]);
      }
    }
  }
  let pulse = value.pulse.map(tr.mapping, tr.doc);
  if (meta && "add" in meta) {
    const { id, from, to } = meta.add;
    records = new Map(records).set(id, { from, to, present: true, redoTop: 0 });
    pulse = pulse.add(tr.doc, pulseFor(tr.doc, id, from, to));
  }
  if (meta && "unpulse" in meta) {
    pulse = pulse.remove(pulse.find(undefined, undefined, (spec) => spec.insertion === meta.unpulse));
  }
  return { records, pulse, events };
}

// ---------------------------------------------------------------------------
// Positions

/** A position between top-level blocks for a drop at (x, y), never inside the title; null outside the editor. */
export function captureDropPosition(view: EditorView, x: number, y: number): number | null {
  const { doc } = view.state;
  let at: { pos: number; inside: number } | null;
  try {
    at = view.posAtCoords({ left: x, top: y });
  } catch {
    at = null;
  }
  let raw: number;
  if (!at) {
    const rect = view.dom.getBoundingClientRect();
    if (x < rect.left || x > rect.right) return null;
    if (y >= rect.bottom) raw = doc.content.size;
    else if (y <= rect.top) raw = 0;
    else return null;
  } else {
    let index: number | null = null;
    raw = at.pos;
    if (at.inside >= 0) index = doc.resolve(at.inside).index(0);
    else if (doc.resolve(at.pos).depth > 0) index = doc.resolve(at.pos).index(0);
    if (index !== null) {
      if (index >= doc.childCount) {
        raw = doc.content.size;
      } else {
        let start = 0;
        for (let child = 0; child < index; child++) start += doc.child(child).nodeSize;
        const end = start + doc.child(index).nodeSize;
        const element = view.nodeDOM(start);
        if (!(element instanceof Element)) raw = end;
        else {
          const rect = element.getBoundingClientRect();
          raw = y < rect.top + rect.height / 2 ? start : end;
        }
      }
    }
  }
  return Math.max(raw, titleEndOf(doc));
}

export interface InsertPoint {
  pos: number;
  replaceEmpty: boolean;
}

const isEmptyParagraph = (node: PMNode | null | undefined) => node?.type.name === "paragraph" && node.content.size === 0;

/** Where a capture inserted at the caret goes. */
export function captureInsertPoint(state: EditorState): InsertPoint {
  const { doc, selection } = state;
  if (inTitleLine(state)) {
    return { pos: titleEndOf(doc), replaceEmpty: isEmptyParagraph(doc.childCount > 1 ? doc.child(1) : null) };
  }
  const { $from } = selection;
  if ($from.depth === 0) return { pos: Math.min(selection.to, doc.content.size), replaceEmpty: false };
  const block = $from.node(1);
  if (isEmptyParagraph(block)) return { pos: $from.before(1), replaceEmpty: true };
  return { pos: $from.after(1), replaceEmpty: false };
}

export interface InsertedCapture {
  id: number;
  from: number;
  to: number;
  undoDepth: number;
}

/**
 * Puts a capture's Markdown into the note between blocks, as one undo step of its own
 * (text typed next is another). A new note's lone empty paragraph, or with
 * `replaceEmpty` an empty paragraph at the spot, gives way to it.
 */
export function insertCapture(
  view: EditorView,
  pos: number,
  markdown: string,
  options: { replaceEmpty: boolean; focus: boolean },
): InsertedCapture | null {
  const { state } = view;
  const { doc } = state;
  const parsed = parseFragment(markdown, state.schema);
  if (parsed.childCount === 0 || (parsed.childCount === 1 && isEmptyParagraph(parsed.firstChild))) return null;
  const titleEnd = titleEndOf(doc);
  let start = Math.max(titleEnd, Math.min(pos, doc.content.size));
  const $start = doc.resolve(start);
  if ($start.depth > 0) start = $start.after(1);
  let end = start;
  const bodyCount = doc.childCount - (titleEnd > 0 ? 1 : 0);
  if (bodyCount === 1 && isEmptyParagraph(doc.lastChild)) {
    start = titleEnd;
    end = doc.content.size;
  } else if (options.replaceEmpty && isEmptyParagraph(doc.nodeAt(start))) {
    end = start + doc.nodeAt(start)!.nodeSize;
  }
  const id = nextInsertionId++;
  const to = start + parsed.content.size;
  const tr = closeHistory(state.tr).replaceWith(start, end, parsed.content);
  tr.setSelection(Selection.near(tr.doc.resolve(to), -1)).scrollIntoView();
  tr.setMeta(fragmentKey, { add: { id, from: start, to } } satisfies FragmentMeta);
  view.dispatch(tr);
  view.dispatch(closeHistory(view.state.tr).setMeta("addToHistory", false));
  if (options.focus) view.focus();
  const depth = undoDepth(view.state);
  setTimeout(() => {
    if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(fragmentKey, { unpulse: id } satisfies FragmentMeta).setMeta("addToHistory", false));
  }, PULSE_MS);
  return { id, from: start, to, undoDepth: depth };
}

/** The capture `fragment.insert` takes: the focused card's when one is, else the newest. */
export function chooseCaptureToInsert(
  captures: readonly { path: string }[],
  notePath: string | null,
  focused: Element | null,
): string | null {
  const paths = captures.map((capture) => capture.path).filter((path) => path !== notePath);
  const card = focused?.closest(".qm-frag")?.getAttribute("data-path");
  if (card && paths.includes(card)) return card;
  return paths[0] ?? null;
}

// ---------------------------------------------------------------------------
// The extension

export interface FragmentDropOptions {
  onDrop: (path: string, pos: number, keep: boolean) => void;
  onFragmentEvent: (id: number, kind: FragmentEventKind) => void;
}

function dropLineOf(view: EditorView): HTMLElement | null {
  return view.dom.parentElement?.querySelector<HTMLElement>(":scope > .qm-drop-line") ?? null;
}

function removeDropLine(view: EditorView): void {
  dropLineOf(view)?.remove();
}

function placeDropLine(view: EditorView, pos: number): void {
  const host = view.dom.parentElement;
  if (!host) return;
  let line = dropLineOf(view);
  if (!line) {
    line = document.createElement("div");
    line.className = "qm-drop-line";
    line.setAttribute("aria-hidden", "true");
    host.appendChild(line);
  }
  const { doc } = view.state;
  const $pos = doc.resolve(pos);
  const before = $pos.nodeBefore ? view.nodeDOM(pos - $pos.nodeBefore.nodeSize) : null;
  const after = $pos.nodeAfter ? view.nodeDOM(pos) : null;
  const hostRect = host.getBoundingClientRect();
  const editorRect = view.dom.getBoundingClientRect();
  const bottom = before instanceof Element ? before.getBoundingClientRect().bottom : null;
  const top = after instanceof Element ? after.getBoundingClientRect().top : null;
  const y = bottom !== null && top !== null ? (bottom + top) / 2 : bottom ?? top ?? editorRect.top;
  line.setAttribute("data-pos", String(pos));
  line.style.top = `${y - hostRect.top}px`;
  line.style.left = `${editorRect.left - hostRect.left}px`;
  line.style.width = `${editorRect.width}px`;
}

export const QmFragmentDrop = Extension.create<FragmentDropOptions>({
  name: "qmFragmentDrop",
  priority: 50,

  addOptions() {
    return { onDrop: () => {}, onFragmentEvent: () => {} };
  },

  addProseMirrorPlugins() {
    const options = this.options;
    return [
      new Plugin<FragmentState>({
        key: fragmentKey,
        state: {
          init: () => ({ records: new Map(), pulse: DecorationSet.empty, events: [] }),
          apply: applyRecords,
        },
        props: {
          decorations: (state) => fragmentKey.getState(state)?.pulse ?? null,
          handleDOMEvents: {
            dragover(view, event) {
              if (draggedCapture() === null) return false;
              event.preventDefault();
              const pos = captureDropPosition(view, event.clientX, event.clientY);
              if (pos === null) removeDropLine(view);
              else placeDropLine(view, pos);
              return false;
            },
            dragleave(view, event) {
              if (draggedCapture() === null) return false;
              const entered = event.relatedTarget;
              if (!(entered instanceof Node) || !view.dom.contains(entered)) removeDropLine(view);
              return false;
            },
            drop(view, event) {
              const path = draggedCapture();
              if (path === null) return false;
              event.preventDefault();
              removeDropLine(view);
              const pos = captureDropPosition(view, event.clientX, event.clientY);
              endCaptureDrag(view);
              // Alt, or Ctrl (GTK's copy; Alt-drag moves windows on many desktops), keeps the capture.
              if (pos !== null) options.onDrop(path, pos, event.altKey || event.ctrlKey);
              return true;
            },
          },
        },
        view: () => ({
          update(view, previous) {
            const state = fragmentKey.getState(view.state);
            if (!state || state === fragmentKey.getState(previous)) return;
            for (const [id, kind] of state.events) options.onFragmentEvent(id, kind);
          },
        }),
      }),
    ];
  },
});
