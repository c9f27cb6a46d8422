// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { BackendError } from "../../shared/backend/errors.ts";
import type { Progress, Settings, SupportStatus } from "../../shared/backend/records.ts";
import { DEFAULT_SETTINGS } from "../../shared/settings/defaults.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { ToastStore } from "../../main/status/toasts.ts";
import {
  dismissSupport, isSupportNoticeShown, openSupport, resetSupportNotice, SupportNoticeStore, watchSupportNotice,
} from "../../main/updates/support-store.ts";
import {
  checkForUpdate, dismissUpdateNotice, installUpdate, isCheckDue, progressFraction, progressLabel, reopenAfterUpdate,
  resetUpdates, startupUpdateCheck, UpdateStore, type UpdatePhase,
} from "../../main/updates/update-store.ts";
import { statusShown } from "../../main/updates/UpdateRows.tsx";
import { noticeKey } from "../../main/updates/NoticeCard.tsx";
import { deferred } from "./support/deferred.ts";

const DAY = 86_400_000;
const NOW = 1_800_000_000_000;
const ioError = () => new BackendError("io", "error sending request");

function fakeBackend() {
  const progressListeners = new Set<(progress: Progress) => void>();
  return {
    calls: [] as string[],
    progressListeners,
    emit: (progress: Progress) => {
      for (const listener of [...progressListeners]) listener(progress);
    },
    updateStatus: vi.fn(async () => ({ configured: true })),
    updateCheck: vi.fn(async (): Promise<{ available: boolean; version: string | null }> => ({ available: true, version: "0.8.0" })),
    updateInstall: vi.fn(async () => ({ version: "0.8.0" })),
    settingsSet: vi.fn(async (partial: Partial<Settings>) => ({ ...SettingsStore.getState().settings, ...partial })),
    onUpdateProgress(callback: (progress: Progress) => void) {
      progressListeners.add(callback);
      return () => {
        progressListeners.delete(callback);
      };
    },
  };
}

beforeEach(() => {
  resetUpdates();
  resetSupportNotice();
  SettingsStore.setState({ settings: { ...DEFAULT_SETTINGS } });
  ToastStore.setState({ current: null });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("the start-up check", () => {
  it.each<[string, number | null, boolean]>([
    ["never checked", null, true],
    ["23 hours ago", NOW - 23 * 3_600_000, false],
    ["24 hours ago", NOW - DAY, true],
    ["in the future (clock set back)", NOW + 60_000, true],
  ])("checked %s: due %s", (_, checkedAt, due) => {
    expect(isCheckDue(checkedAt, NOW)).toBe(due);
  });

  it("keeps the check time before checking, so a failed check counts as the day's", async () => {
    const backend = fakeBackend();
    SettingsStore.getState().apply({ updateCheckedAt: NOW - DAY });
    backend.settingsSet.mockImplementation(async (partial) => {
      backend.calls.push("settingsSet");
      return { ...SettingsStore.getState().settings, ...partial };
    });
    backend.updateCheck.mockImplementation(async () => {
      backend.calls.push(`check at ${SettingsStore.getState().settings.updateCheckedAt}`);
      throw ioError();
    });
    await startupUpdateCheck(backend, NOW);
    expect(backend.calls).toEqual(["settingsSet", `check at ${NOW}`]);
    expect(backend.settingsSet).toHaveBeenCalledWith({ updateCheckedAt: NOW });
    // A quiet failure leaves the phase as it was.
    expect(UpdateStore.getState().phase).toBe("idle");
    expect(console.error).toHaveBeenCalledWith("[updater] check failed", expect.anything());
  });

  it("still checks when the check time cannot be kept", async () => {
    const backend = fakeBackend();
    backend.settingsSet.mockRejectedValue(ioError());
    await startupUpdateCheck(backend, NOW);
    expect(console.error).toHaveBeenCalledWith("[updater] could not keep the check time", expect.anything());
    expect(UpdateStore.getState()).toMatchObject({ phase: "available", version: "0.8.0", notice: true });
  });

  it.each<[string, () => void, (backend: ReturnType<typeof fakeBackend>) => void]>([
    ["automatic checks are off", () => SettingsStore.getState().apply({ checkUpdates: false }), () => {}],
    ["the last check is recent", () => SettingsStore.getState().apply({ updateCheckedAt: NOW - 1000 }), () => {}],
    ["the updater is not configured", () => {}, (b) => b.updateStatus.mockResolvedValue({ configured: false })],
    ["the status query fails", () => {}, (b) => b.updateStatus.mockRejectedValue(ioError())],
  ])("does not check when %s", async (_, settings, adjust) => {
    const backend = fakeBackend();
    settings();
    adjust(backend);
    await startupUpdateCheck(backend, NOW);
    expect(backend.updateCheck).not.toHaveBeenCalled();
    expect(backend.settingsSet).not.toHaveBeenCalled();
  });

  it("with automatic checks off, the manual check still runs", async () => {
    const backend = fakeBackend();
    SettingsStore.getState().apply({ checkUpdates: false });
    await startupUpdateCheck(backend, NOW);
    expect(UpdateStore.getState().configured).toBe(true);
    await checkForUpdate(backend, true);
    expect(UpdateStore.getState().phase).toBe("available");
  });
});

describe("checkForUpdate", () => {
  beforeEach(() => UpdateStore.setState({ configured: true }));

  it.each<[string, { available: boolean; version: string | null }, Partial<ReturnType<typeof UpdateStore.getState>>]>([
    ["an update", { available: true, version: "0.8.0" }, { phase: "available", version: "0.8.0", notice: true }],
    ["nothing new", { available: false, version: null }, { phase: "upToDate", version: null, notice: false }],
    ["an empty version", { available: true, version: "" }, { phase: "upToDate", version: null, notice: false }],
  ])("an answer with %s", async (_, answer, expected) => {
    const backend = fakeBackend();
    backend.updateCheck.mockResolvedValue(answer);
    await checkForUpdate(backend, false);
    expect(UpdateStore.getState()).toMatchObject(expected);
  });

  it("a failed manual check shows; a failed quiet one keeps the row as it was", async () => {
    const backend = fakeBackend();
    UpdateStore.setState({ phase: "upToDate" });
    backend.updateCheck.mockRejectedValue(ioError());
    await checkForUpdate(backend, false);
    expect(UpdateStore.getState().phase).toBe("upToDate");
    await checkForUpdate(backend, true);
    expect(UpdateStore.getState().phase).toBe("checkFailed");
  });

  it.each<UpdatePhase>(["checking", "downloading", "installed"])("starts nothing while %s", async (phase) => {
    const backend = fakeBackend();
    UpdateStore.setState({ phase });
    await checkForUpdate(backend, true);
    expect(backend.updateCheck).not.toHaveBeenCalled();
    expect(UpdateStore.getState().phase).toBe(phase);
  });

  it("a closed notice opens again when a later check still finds the update", async () => {
    const backend = fakeBackend();
    await checkForUpdate(backend, false);
    dismissUpdateNotice();
    expect(UpdateStore.getState()).toMatchObject({ phase: "available", notice: false });
    await checkForUpdate(backend, true);
    expect(UpdateStore.getState().notice).toBe(true);
  });

  it("nothing at all when the updater is not configured", async () => {
    const backend = fakeBackend();
    UpdateStore.setState({ configured: false });
    await checkForUpdate(backend, true);
    expect(backend.updateCheck).not.toHaveBeenCalled();
  });
});

describe("installUpdate", () => {
  beforeEach(() => UpdateStore.setState({ configured: true, phase: "available", version: "0.8.0", notice: true }));

  it("shows progress while downloading, then the installed version, and lets go of the progress events", async () => {
    const backend = fakeBackend();
    const answer = deferred<{ version: string }>();
    backend.updateInstall.mockReturnValue(answer.promise);
    const running = installUpdate(backend);
    expect(UpdateStore.getState()).toMatchObject({ phase: "downloading", progress: { done: 0, total: null } });
    backend.emit({ done: 50, total: 200 });
    expect(UpdateStore.getState().progress).toEqual({ done: 50, total: 200 });
    // A second press while downloading starts nothing.
    await installUpdate(backend);
    expect(backend.updateInstall).toHaveBeenCalledTimes(1);
    answer.resolve({ version: "0.8.0" });
    await running;
    expect(UpdateStore.getState()).toMatchObject({ phase: "installed", version: "0.8.0", progress: null });
    expect(backend.progressListeners.size).toBe(0);
    // Nothing more is checked once installed.
    await checkForUpdate(backend, true);
    expect(backend.updateCheck).not.toHaveBeenCalled();
  });

  it("a failure offers the retry, which installs", async () => {
    const backend = fakeBackend();
    backend.updateInstall.mockImplementationOnce(async () => {
      backend.emit({ done: 10, total: 100 });
      throw ioError();
    });
    await installUpdate(backend);
    expect(UpdateStore.getState()).toMatchObject({ phase: "downloadFailed", progress: null });
    expect(console.error).toHaveBeenCalledWith("[updater] download or install failed", expect.anything());
    expect(backend.progressListeners.size).toBe(0);
    await installUpdate(backend);
    expect(UpdateStore.getState().phase).toBe("installed");
  });

  it.each<[string, Partial<ReturnType<typeof UpdateStore.getState>>]>([
    ["no version is known", { version: null }],
    ["the phase is upToDate", { phase: "upToDate" }],
    ["the updater is not configured", { configured: false }],
  ])("does nothing when %s", async (_, state) => {
    const backend = fakeBackend();
    UpdateStore.setState(state);
    await installUpdate(backend);
    expect(backend.updateInstall).not.toHaveBeenCalled();
  });
});

describe("the progress shown", () => {
  it.each<[Progress | null, number | null, string]>([
    [{ done: 50, total: 200 }, 0.25, "25%"],
    [{ done: 199, total: 200 }, 0.995, "99%"],
    [{ done: 300, total: 200 }, 1, "100%"],
    [{ done: 5, total: null }, null, ""],
    [{ done: 5, total: 0 }, null, ""],
    [{ done: 5, total: -1 }, null, ""],
    [null, null, ""],
  ])("%j is %s, labelled %j", (progress, fraction, label) => {
    expect(progressFraction(progress)).toBe(fraction);
    expect(progressLabel(progressFraction(progress))).toBe(label);
  });
});

describe("reopenAfterUpdate", () => {
  it("only once installed; a failure is kept for the notice and cleared by the next try", async () => {
    const relaunch = vi.fn<() => Promise<void>>();
    await reopenAfterUpdate(relaunch);
    expect(relaunch).not.toHaveBeenCalled();
    UpdateStore.setState({ configured: true, phase: "installed", version: "0.8.0" });
    relaunch.mockRejectedValueOnce(new BackendError("io", "Permission denied"));
    await reopenAfterUpdate(relaunch);
    expect(UpdateStore.getState().reopenFailed).toBe(true);
    expect(console.error).toHaveBeenCalledWith("[updater] relaunch failed", expect.anything());
    const held = deferred<void>();
    relaunch.mockReturnValueOnce(held.promise);
    const again = reopenAfterUpdate(relaunch);
    expect(UpdateStore.getState().reopenFailed).toBe(false);
    held.resolve();
    await again;
    expect(UpdateStore.getState()).toMatchObject({ phase: "installed", reopenFailed: false });
  });
});

describe("the settings row", () => {
  it.each<[UpdatePhase, ReturnType<typeof statusShown>]>([
    ["idle", null], ["checking", "checking"], ["upToDate", "upToDate"], ["checkFailed", "checkFailed"],
    ["available", "newVersion"], ["downloading", "newVersion"], ["downloadFailed", "newVersion"], ["installed", "newVersion"],
  ])("%s shows %s", (phase, shown) => {
    expect(statusShown(phase)).toBe(shown);
  });
});

describe("the notice keys", () => {
  const key = (name: string, extra: Partial<{ metaKey: boolean; ctrlKey: boolean; altKey: boolean; isComposing: boolean }> = {}) =>
    ({ key: name, metaKey: false, ctrlKey: false, altKey: false, isComposing: false, ...extra });
  it.each<[string, ReturnType<typeof key>, boolean, boolean, ReturnType<typeof noticeKey>]>([
    ["Escape anywhere", key("Escape"), false, true, "close"],
    ["Escape while composing", key("Escape", { isComposing: true }), true, true, null],
    ["Enter on the card", key("Enter"), true, true, "press"],
    ["Enter on a control", key("Enter"), false, true, null],
    ["Enter while downloading", key("Enter"), true, false, null],
    ["Ctrl+Enter", key("Enter", { ctrlKey: true }), true, true, null],
    ["Alt+Enter", key("Enter", { altKey: true }), true, true, null],
    ["Enter while composing", key("Enter", { isComposing: true }), true, true, null],
  ])("%s", (_, event, onCard, canPress, expected) => {
    expect(noticeKey(event, onCard, canPress)).toBe(expected);
  });
});

describe("the support notice", () => {
  const shown = () => isSupportNoticeShown(SupportNoticeStore.getState());
  const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

  // Every status query answers the last status pushed.
  function supportBackend(first: SupportStatus) {
    const answers = [first];
    return { answers, supportStatus: vi.fn(async () => answers[answers.length - 1]!) };
  }

  it("appears only after the start-up check, in a run that started with it due", async () => {
    const gate = deferred<void>();
    const backend = supportBackend({ configured: true, due: true });
    const stop = watchSupportNotice(backend, gate.promise);
    await flush();
    expect(SupportNoticeStore.getState()).toMatchObject({ configured: true, due: true, dueAtLaunch: true });
    expect(shown()).toBe(false);
    gate.resolve();
    await flush();
    expect(shown()).toBe(true);
    // A later status that says not due takes it away.
    backend.answers.push({ configured: true, due: false });
    window.dispatchEvent(new Event("focus"));
    await flush();
    expect(shown()).toBe(false);
    stop();
  });

  it("never appears in a run that started not due, even when a focus refresh says due", async () => {
    const backend = supportBackend({ configured: true, due: false });
    const stop = watchSupportNotice(backend, Promise.resolve());
    await flush();
    backend.answers.push({ configured: true, due: true });
    window.dispatchEvent(new Event("focus"));
    await flush();
    expect(SupportNoticeStore.getState()).toMatchObject({ due: true, dueAtLaunch: false, ready: true });
    expect(shown()).toBe(false);
    stop();
  });

  it("stays away for the whole run once the update notice has been open, and waits for a check in flight", async () => {
    const backend = supportBackend({ configured: true, due: true });
    UpdateStore.setState({ configured: true, phase: "checking" });
    const stop = watchSupportNotice(backend, Promise.reject(new Error("settings failed")));
    await flush();
    expect(SupportNoticeStore.getState().ready).toBe(false);
    UpdateStore.setState({ phase: "available", version: "0.8.0", notice: true });
    expect(SupportNoticeStore.getState()).toMatchObject({ ready: true, updateShown: true });
    dismissUpdateNotice();
    expect(shown()).toBe(false);
    stop();
  });

  it("stops listening when stopped", async () => {
    const backend = supportBackend({ configured: true, due: true });
    const stop = watchSupportNotice(backend, new Promise(() => {}));
    stop();
    await flush();
    window.dispatchEvent(new Event("focus"));
    UpdateStore.setState({ notice: true });
    await flush();
    expect(SupportNoticeStore.getState()).toMatchObject({ configured: false, updateShown: false });
  });

  it("dismissing closes at once and keeps the native answer; a failure keeps it closed for the run", async () => {
    SupportNoticeStore.setState({ configured: true, due: true, dueAtLaunch: true, ready: true });
    const answer = deferred<SupportStatus>();
    const pending = dismissSupport({ supportDismiss: () => answer.promise });
    expect(shown()).toBe(false);
    expect(SupportNoticeStore.getState()).toMatchObject({ due: false, closed: true });
    answer.resolve({ configured: true, due: false });
    await pending;
    resetSupportNotice();
    SupportNoticeStore.setState({ configured: true, due: true, dueAtLaunch: true, ready: true });
    await dismissSupport({ supportDismiss: async () => { throw ioError(); } });
    expect(console.error).toHaveBeenCalledWith("[support] supportDismiss failed", expect.anything());
    expect(shown()).toBe(false);
  });

  it("a page that cannot be opened is told in a toast", async () => {
    await openSupport({ supportOpen: async () => { throw ioError(); } });
    expect(ToastStore.getState().current?.message).toBe("Couldn’t open the page");
    expect(console.error).toHaveBeenCalledWith("[support] supportOpen failed", expect.anything());
  });
});
