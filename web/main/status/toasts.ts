// One short line at the bottom of the main area with at most two actions; and
// the pending undo of the latest file-operation toast, which Ctrl+Z can run.
import { translateNow } from "../../shared/i18n/translate.ts";
import { createStore } from "../../shared/store/store.ts";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  message: string;
  actions?: ToastAction[];
  duration?: number;
}

export const TOAST_DURATION_MS = 5000;

interface ToastState {
  current: Toast | null;
  show(toast: Omit<Toast, "id">): number;
  dismiss(id?: number): void;
}

let counter = 0;

export const ToastStore = createStore<ToastState>((set, get) => ({
  current: null,
  show(toast) {
    counter += 1;
    set({ current: { ...toast, id: counter } });
    return counter;
  },
  dismiss(id) {
    const { current } = get();
    if (current && (id === undefined || id === current.id)) set({ current: null });
  },
}));

export function showToast(toast: Omit<Toast, "id">): number {
  return ToastStore.getState().show(toast);
}

export function dismissToast(id?: number): void {
  ToastStore.getState().dismiss(id);
}

// ---------------------------------------------------------------------------
// Pending undo

interface PendingUndo {
  original: () => void;
  run: () => void;
}

let pendingUndo: PendingUndo | null = null;

/** Runs `undo` at most once, whichever way it is reached. */
function once(undo: () => void): () => void {
  let ran = false;
  return () => {
    if (ran) return;
    ran = true;
    undo();
  };
}

/** The undo that `edit.undo` runs; replaced by every result toast, cleared once it has run. */
export function setPendingUndo(undo: (() => void) | null): void {
  pendingUndo = undo ? { original: undo, run: once(undo) } : null;
}

/** An owner withdraws its own undo when it expires; another owner's undo is left alone. */
export function withdrawPendingUndo(undo: () => void): void {
  if (pendingUndo?.original === undo) pendingUndo = null;
}

export function runPendingUndo(): boolean {
  const pending = pendingUndo;
  if (!pending) return false;
  pendingUndo = null;
  pending.run();
  return true;
}

/**
 * A file operation's result: Undo (which becomes the pending undo) and Go, each
 * only when given. An Undo runs at most once, by its button or by Ctrl+Z.
 */
export function showResultToast(message: string, undo?: (() => void) | null, go?: (() => void) | null): number {
  setPendingUndo(undo ?? null);
  const pending = pendingUndo;
  const actions: ToastAction[] = [];
  if (pending) {
    actions.push({
      label: translateNow("toast.undo"),
      run: () => {
        if (pendingUndo === pending) pendingUndo = null;
        pending.run();
      },
    });
  }
  if (go) actions.push({ label: translateNow("toast.go"), run: go });
  return showToast({ message, actions });
}

export function resetToasts(): void {
  pendingUndo = null;
  ToastStore.setState({ current: null });
}
