// Where a capture goes into the open note. The ready note page registers itself as
// the capture host and removes itself when it goes; the Captures column inserts
// and drags through whatever host is registered, and does nothing without one.
import type { EditorView } from "@tiptap/pm/view";
import { Slice } from "@tiptap/pm/model";
import { parseFragment, stripFrontMatter } from "../../shared/markdown/index.ts";
import { createStore } from "../../shared/store/store.ts";

export interface CaptureHost {
  notePath(): string | null;
  view(): EditorView | null;
  insertAtCaret(path: string): void;
}

export interface CaptureHostState {
  host: CaptureHost | null;
  setHost(host: CaptureHost | null): void;
}

export const CaptureHostStore = createStore<CaptureHostState>((set) => ({
  host: null,
  setHost: (host) => set({ host }),
}));

/** Registers `host`; the remover takes it away only while it is still the registered one. */
export function registerCaptureHost(host: CaptureHost): () => void {
  CaptureHostStore.getState().setHost(host);
  return () => {
    if (CaptureHostStore.getState().host === host) CaptureHostStore.getState().setHost(null);
  };
}

/** The path of the capture being dragged, while one is. */
let dragging: string | null = null;

export const FRAGMENT_DRAG_ATTRIBUTE = "data-qm-fragment-drag";

type DraggingView = EditorView & { dragging: { slice: Slice; move: boolean } | null };

/**
 * A capture drag begins: the window knows which capture is on the way (the root's
 * attribute hides the editor's own drop cursor), and the editor holds a copy of its
 * body as what is being dragged.
 */
export function beginCaptureDrag(view: EditorView | null, path: string, text: string): void {
  dragging = path;
  document.documentElement.setAttribute(FRAGMENT_DRAG_ATTRIBUTE, "");
  if (view && !view.isDestroyed) {
    const body = parseFragment(stripFrontMatter(text), view.state.schema);
    (view as DraggingView).dragging = { slice: new Slice(body.content, 0, 0), move: false };
  }
}

export function endCaptureDrag(view: EditorView | null): void {
  dragging = null;
  document.documentElement.removeAttribute(FRAGMENT_DRAG_ATTRIBUTE);
  if (view && !view.isDestroyed) {
    (view as DraggingView).dragging = null;
    view.dom.parentElement?.querySelector(":scope > .qm-drop-line")?.remove();
  }
}

export const draggedCapture = (): string | null => dragging;
