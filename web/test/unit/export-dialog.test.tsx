// @vitest-environment jsdom
// The export dialog and its flow against a scripted backend: the save panel's
// answer, the native export's result or failure, and the toasts that follow.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BackendError } from "../../shared/backend/errors.ts";
import type { Progress } from "../../shared/backend/records.ts";
import { translateNow } from "../../shared/i18n/translate.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { exportOpener } from "../../main/ground/export-opener.ts";
import { releaseKeyboard } from "../../main/ground/keyboard-hold.ts";
import { ExportDialog, PROGRESS_DELAY_MS, type ExportDialogBackend } from "../../main/export/ExportDialog.tsx";
import { ExportDialogStore } from "../../main/export/export-dialog-store.ts";
import { exportFailureMessage, runExport } from "../../main/export/run-export.ts";
import { dismissToast, ToastStore } from "../../main/status/toasts.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const snapshot = { markdown: "# Trip\n\n一二三 中文导出\n", baseDir: "Travel", title: "Trip" };
const source = async () => snapshot;

interface Script {
  dest?: string | null;
  pdf?: () => Promise<{ file: string; place: string }>;
  png?: () => Promise<{ files: string[]; folder: string | null; place: string }>;
  reveal?: () => Promise<unknown>;
}

function scriptedBackend(script: Script) {
  const calls: { method: string; args: unknown }[] = [];
  const listeners = new Set<(progress: Progress) => void>();
  const backend: ExportDialogBackend = {
    imageUrl: (path) => `qmimg://localhost/${encodeURIComponent(path)}`,
    exportDestination: async (args) => {
      calls.push({ method: "exportDestination", args });
      return { dest: script.dest === undefined ? "/out/Trip.pdf" : script.dest };
    },
    exportPdf: async (args) => {
      calls.push({ method: "exportPdf", args });
      return (script.pdf ?? (async () => ({ file: "/out/Trip.pdf", place: "out" })))();
    },
    exportPng: async (args) => {
      calls.push({ method: "exportPng", args });
      return (script.png ?? (async () => ({ files: ["/out/Trip/Trip-01.png"], folder: "/out/Trip", place: "out" })))();
    },
    exportReveal: async (args) => {
      calls.push({ method: "exportReveal", args });
      return (script.reveal ?? (async () => null))();
    },
    onExportProgress: (callback) => {
      listeners.add(callback);
      return () => listeners.delete(callback);
    },
    settingsSet: async (partial) => {
      calls.push({ method: "settingsSet", args: partial });
      return { ...SettingsStore.getState().settings, ...partial };
    },
  };
  const progress = (value: Progress) => listeners.forEach((listener) => listener(value));
  return { backend, calls, listeners, progress };
}

const toast = () => ToastStore.getState().current;

beforeEach(() => {
  dismissToast();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("runExport", () => {
  it("answers cancelled and does nothing more when the panel gives no destination", async () => {
    for (const dest of [null, ""]) {
      const { backend, calls } = scriptedBackend({ dest });
      expect(await runExport(backend, "pdf", "", source, () => {})).toBe("cancelled");
      expect(calls.map((call) => call.method)).toEqual(["exportDestination"]);
      expect(calls[0]!.args).toEqual({ kind: "pdf", name: "Trip" });
    }
    expect(toast()).toBeNull();
  });

  it("names the result and where it is, and reveals it on request", async () => {
    const { backend, calls, listeners } = scriptedBackend({ dest: "/out/Trip" });
    expect(await runExport(backend, "cards", "  Ada  ", source, () => {})).toBe("done");
    expect(calls[1]).toMatchObject({ method: "exportPng", args: { mode: "cards", dest: "/out/Trip", watermark: "Ada" } });
    expect((calls[1]!.args as { html: string }).html).toContain("一二三 中文导出");
    expect(listeners.size).toBe(0);
    expect(toast()!.message).toBe("“Trip” is in out");
    toast()!.actions![0]!.run();
    await Promise.resolve();
    expect(calls.at(-1)).toEqual({ method: "exportReveal", args: { path: "/out/Trip" } });
  });

  it("a failed reveal says so in a toast of its own", async () => {
    const { backend } = scriptedBackend({ reveal: async () => Promise.reject(new BackendError("not_found", "not a file this export wrote")) });
    await runExport(backend, "pdf", "", source, () => {});
    toast()!.actions![0]!.run();
    await vi.waitFor(() => expect(toast()!.message).toBe(translateNow("note.revealFailed")));
    expect(console.error).toHaveBeenCalledWith("[export] exportReveal failed", expect.any(BackendError));
  });

  it.each([
    ["too_large", "Couldn’t export: the note is too long for one image; try Cards"],
    ["timeout", "Couldn’t export: it took too long"],
    ["io", "Couldn’t export the note"],
  ])("a %s failure ends in one toast and stops listening for progress", async (code, message) => {
    const { backend, listeners } = scriptedBackend({ png: async () => Promise.reject(new BackendError(code, "x")) });
    expect(await runExport(backend, "long", "", source, () => {})).toBe("failed");
    expect(toast()!.message).toBe(message);
    expect(listeners.size).toBe(0);
    expect(console.error).toHaveBeenCalledWith("[export] failed", expect.any(BackendError));
  });

  it("a plain-string failure is the general message", () => {
    expect(exportFailureMessage("the bridge went away")).toBe("Couldn’t export the note");
  });
});

describe("ExportDialog", () => {
  let root: Root;
  let host: HTMLElement;

  function mount(backend: ExportDialogBackend) {
    act(() => root.render(<ExportDialog backend={backend} />));
  }
  const dialog = () => document.querySelector<HTMLElement>(".qm-export");
  const radio = (label: string) => [...document.querySelectorAll<HTMLButtonElement>("[role=radio]")].find((b) => b.textContent === label)!;
  const button = (label: string) => [...document.querySelectorAll<HTMLButtonElement>(".kd-btn")].find((b) => b.textContent === label)!;
  const field = () => document.querySelector<HTMLInputElement>("#qm-export-watermark")!;
  const press = (target: Element, key: string) => act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });
  const type = (input: HTMLInputElement, value: string) => act(() => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  const open = () => act(() => exportOpener()!(source));
  const settle = () => act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });

  beforeEach(() => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    SettingsStore.getState().apply({ exportWatermark: "" });
  });

  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    releaseKeyboard();
  });

  it("registers itself as the opener while mounted and opens on the format last run", async () => {
    const { backend } = scriptedBackend({ dest: null });
    mount(backend);
    expect(exportOpener()).not.toBeNull();
    open();
    expect(dialog()).not.toBeNull();
    expect(radio("PDF").getAttribute("aria-checked")).toBe("true");
    expect(field().closest("[data-hidden]")).not.toBeNull();
    expect(field().disabled).toBe(true);

    act(() => radio("Long image").click());
    act(() => button("Cancel").click());
    await vi.waitFor(() => expect(dialog()).toBeNull());
    open();
    // Only selected, not run: still PDF.
    expect(radio("PDF").getAttribute("aria-checked")).toBe("true");
    act(() => radio("Long image").click());
    act(() => button("Export").click());
    await settle();
    // The panel was cancelled: the dialog stays, with its choice, and no toast.
    expect(dialog()).not.toBeNull();
    expect(radio("Long image").getAttribute("aria-checked")).toBe("true");
    expect(toast()).toBeNull();
    press(dialog()!, "Escape");
    await vi.waitFor(() => expect(dialog()).toBeNull());
    open();
    expect(radio("Long image").getAttribute("aria-checked")).toBe("true");
    act(() => root.unmount());
    expect(exportOpener()).toBeNull();
    root = createRoot(host);
  });

  it("Enter in the watermark field runs the cards export and saves the watermark", async () => {
    const { backend, calls } = scriptedBackend({ dest: "/out/Trip" });
    mount(backend);
    open();
    act(() => radio("Cards").click());
    type(field(), "Ada\nLovelace");
    expect(field().value).toBe("AdaLovelace");
    press(field(), "Enter");
    await settle();
    expect(calls.map((call) => call.method)).toEqual(["settingsSet", "exportDestination", "exportPng"]);
    expect(calls[0]!.args).toEqual({ exportWatermark: "AdaLovelace" });
    await vi.waitFor(() => expect(dialog()).toBeNull());
    expect(toast()!.message).toBe("“Trip” is in out");
  });

  it("Enter on a format presses Export", async () => {
    const { backend, calls } = scriptedBackend({});
    mount(backend);
    open();
    act(() => radio("PDF").click());
    radio("PDF").focus();
    press(radio("PDF"), "Enter");
    await settle();
    expect(calls.map((call) => call.method)).toEqual(["exportDestination", "exportPdf"]);
  });

  it("shows the page counter only after the delay and only for several pages", async () => {
    vi.useFakeTimers();
    let finish: (value: { file: string; place: string }) => void = () => {};
    const { backend, progress } = scriptedBackend({ pdf: () => new Promise((resolve) => { finish = resolve; }) });
    mount(backend);
    open();
    act(() => radio("PDF").click());
    act(() => button("Export").click());
    await settle();
    const counter = () => document.querySelector<HTMLElement>(".qm-export__progress")!;
    act(() => progress({ done: 3, total: 12 }));
    expect(counter().hidden).toBe(true);
    expect(button("Export").disabled).toBe(true);
    act(() => void vi.advanceTimersByTime(PROGRESS_DELAY_MS));
    expect(counter().hidden).toBe(false);
    expect(counter().textContent).toBe("3 / 12");
    expect(counter().getAttribute("aria-label")).toBe("Exported pages");
    act(() => progress({ done: 4, total: 12 }));
    expect(counter().textContent).toBe("4 / 12");
    // Escape does nothing while it runs.
    press(dialog()!, "Escape");
    expect(dialog()).not.toBeNull();
    act(() => progress({ done: 1, total: 1 }));
    expect(counter().hidden).toBe(true);
    await act(async () => finish({ file: "/out/Trip.pdf", place: "out" }));
    await settle();
    expect(ExportDialogStore.getState().open).toBe(false);
    expect(toast()!.message).toBe("“Trip.pdf” is in out");
  });
});
