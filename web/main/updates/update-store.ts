// The main window's side of updates: when to check, the offered version, the
// download's progress and the reopen into the installed version. A check or a
// download is one at a time, and nothing more is checked once a version is
// installed and waits for the reopen.
import type { Backend } from "../../shared/backend/backend.ts";
import type { Progress } from "../../shared/backend/records.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { createStore } from "../../shared/store/store.ts";

export type UpdatePhase =
  | "idle" | "checking" | "available" | "upToDate" | "checkFailed" | "downloading" | "downloadFailed" | "installed";

export interface UpdateState {
  configured: boolean;
  phase: UpdatePhase;
  version: string | null;
  progress: Progress | null;
  notice: boolean;
  reopenFailed: boolean;
}

const INITIAL: UpdateState = {
  configured: false, phase: "idle", version: null, progress: null, notice: false, reopenFailed: false,
};

export const UpdateStore = createStore<UpdateState>(() => ({ ...INITIAL }));

/** Test seam: the state of a fresh page. */
export function resetUpdates(): void {
  UpdateStore.setState({ ...INITIAL });
}

export const CHECK_INTERVAL_MS = 86_400_000;

type UpdateBackend = Pick<Backend, "updateStatus" | "updateCheck" | "updateInstall" | "onUpdateProgress" | "settingsSet">;

/** Due when never checked, when the clock went back past the last check, or a day after it. */
export function isCheckDue(checkedAt: number | null, now: number): boolean {
  return checkedAt === null || now < checkedAt || now - checkedAt >= CHECK_INTERVAL_MS;
}

const busy = (phase: UpdatePhase) => phase === "checking" || phase === "downloading" || phase === "installed";

/** One check: manual for the settings button, quiet otherwise (a quiet failure leaves no trace on screen). */
export async function checkForUpdate(backend: Pick<Backend, "updateCheck">, manual: boolean): Promise<void> {
  const { configured, phase } = UpdateStore.getState();
  if (!configured || busy(phase)) return;
  UpdateStore.setState({ phase: "checking" });
  try {
    const answer = await backend.updateCheck();
    if (answer.available && answer.version) {
      UpdateStore.setState({ phase: "available", version: answer.version, notice: true, progress: null });
    } else {
      UpdateStore.setState({ phase: "upToDate", version: null, notice: false });
    }
  } catch (error) {
    console.error("[updater] check failed", error);
    UpdateStore.setState({ phase: manual ? "checkFailed" : phase });
  }
}

/**
 * The start-up check, once the settings have loaded. The check time is kept
 * before the check, so a check that fails still counts as the day's.
 */
export async function startupUpdateCheck(backend: UpdateBackend, now: number): Promise<void> {
  let configured = false;
  try {
    configured = (await backend.updateStatus()).configured;
  } catch (error) {
    console.error("[updater] updateStatus failed", error);
  }
  UpdateStore.setState({ configured });
  if (!configured) return;
  const { checkUpdates, updateCheckedAt } = SettingsStore.getState().settings;
  if (!checkUpdates || !isCheckDue(updateCheckedAt, now)) return;
  try {
    SettingsStore.getState().apply(await backend.settingsSet({ updateCheckedAt: now }));
  } catch (error) {
    console.error("[updater] could not keep the check time", error);
  }
  await checkForUpdate(backend, false);
}

/** Downloads and installs the offered version; also the retry after a failed download. */
export async function installUpdate(backend: Pick<Backend, "updateInstall" | "onUpdateProgress">): Promise<void> {
  const { configured, version, phase } = UpdateStore.getState();
  if (!configured || !version || (phase !== "available" && phase !== "downloadFailed")) return;
  UpdateStore.setState({ phase: "downloading", progress: { done: 0, total: null } });
  // Events that arrive once the download has ended are stale.
  const unsubscribe = backend.onUpdateProgress((progress) => {
    if (UpdateStore.getState().phase === "downloading") UpdateStore.setState({ progress });
  });
  try {
    const installed = await backend.updateInstall();
    UpdateStore.setState({ phase: "installed", version: installed.version, progress: null });
  } catch (error) {
    console.error("[updater] download or install failed", error);
    UpdateStore.setState({ phase: "downloadFailed", progress: null });
  } finally {
    unsubscribe();
  }
}

/** Runs the relaunch flow (which saves every pending edit first) once a version is installed. */
export async function reopenAfterUpdate(relaunch: () => Promise<void>): Promise<void> {
  if (UpdateStore.getState().phase !== "installed") return;
  UpdateStore.setState({ reopenFailed: false });
  try {
    await relaunch();
  } catch (error) {
    console.error("[updater] relaunch failed", error);
    UpdateStore.setState({ reopenFailed: true });
  }
}

/** Closes the notice; the phase stays, and a later check that finds the update opens it again. */
export function dismissUpdateNotice(): void {
  UpdateStore.setState({ notice: false });
}

/** The share of the download received, 0…1, or null when the total is unknown. */
export function progressFraction(progress: Progress | null): number | null {
  if (!progress || progress.total === null || progress.total <= 0) return null;
  return Math.min(1, Math.max(0, progress.done / progress.total));
}

/** "25%", or empty while the share is unknown. */
export function progressLabel(fraction: number | null): string {
  return fraction === null ? "" : `${Math.floor(fraction * 100)}%`;
}
