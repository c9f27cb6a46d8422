// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { registerAction, resetActions, runAction } from "../../main/ground/actions.ts";
import { ToastRegion } from "../../main/status/ToastRegion.tsx";
import {
  resetToasts, runPendingUndo, setPendingUndo, showResultToast, showToast, ToastStore, withdrawPendingUndo,
} from "../../main/status/toasts.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;

beforeEach(() => {
  resetToasts();
  resetActions();
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(<ToastRegion />));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const buttons = () => Array.from(host.querySelectorAll<HTMLButtonElement>(".qm-toast button"));

describe("toasts", () => {
  it("shows the message and only the first two actions; an action dismisses first, then runs", () => {
    const seen: (string | null)[] = [];
    const run = () => seen.push(ToastStore.getState().current?.message ?? null);
    act(() => {
      showToast({ message: "Three", actions: [{ label: "One", run }, { label: "Two", run }, { label: "Three", run }] });
    });
    expect(host.querySelector(".qm-toast__message")?.textContent).toBe("Three");
    expect(buttons().map((button) => button.textContent)).toEqual(["One", "Two"]);
    act(() => buttons()[1]!.click());
    expect(seen).toEqual([null]);
  });

  it("a new toast replaces the shown one and an old id dismisses nothing", () => {
    const first = showToast({ message: "first" });
    const second = showToast({ message: "second" });
    expect(second).toBe(first + 1);
    ToastStore.getState().dismiss(first);
    expect(ToastStore.getState().current?.message).toBe("second");
  });
});

describe("pending undo", () => {
  it("runs once by its button, and edit.undo afterwards does nothing", () => {
    const undo = vi.fn();
    registerAction("edit.undo", () => {
      runPendingUndo();
    });
    act(() => {
      showResultToast("Deleted", undo, () => {});
    });
    expect(buttons().map((button) => button.textContent)).toEqual(["Undo", "Go"]);
    act(() => buttons()[0]!.click());
    runAction("edit.undo", "key");
    expect(undo).toHaveBeenCalledOnce();
  });

  it("runs once by edit.undo, after its toast has gone or was replaced, and the button then does nothing", () => {
    const undo = vi.fn();
    act(() => {
      showResultToast("Deleted", undo);
    });
    const undoButton = buttons()[0]!;
    act(() => {
      showToast({ message: "Couldn’t save the setting" });
    });
    expect(runPendingUndo()).toBe(true);
    expect(runPendingUndo()).toBe(false);
    act(() => {
      showResultToast("Deleted", undo);
    });
    // A stale button of the first toast would have to find the same undo spent.
    undoButton.click();
    expect(undo).toHaveBeenCalledOnce();
  });

  it("is replaced by the next result toast and can be withdrawn by its owner only", () => {
    const first = vi.fn();
    const second = vi.fn();
    showResultToast("Moved", first);
    showResultToast("Deleted", second);
    withdrawPendingUndo(first);
    expect(runPendingUndo()).toBe(true);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
    setPendingUndo(first);
    withdrawPendingUndo(first);
    expect(runPendingUndo()).toBe(false);
  });
});
