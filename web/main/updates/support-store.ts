// The family support notice's bookkeeping. It may appear only in a run that
// started with it already due, only once the start-up update check is over,
// and never in a run that offered an update: the two notices never compete.
import type { Backend } from "../../shared/backend/backend.ts";
import type { SupportStatus } from "../../shared/backend/records.ts";
import { translateNow } from "../../shared/i18n/translate.ts";
import { createStore } from "../../shared/store/store.ts";
import { showToast } from "../status/toasts.ts";
import { UpdateStore } from "./update-store.ts";

export interface SupportNoticeState {
  configured: boolean;
  due: boolean;
  dueAtLaunch: boolean;
  ready: boolean;
  updateShown: boolean;
  closed: boolean;
}

const INITIAL: SupportNoticeState = {
  configured: false, due: false, dueAtLaunch: false, ready: false, updateShown: false, closed: false,
};

export const SupportNoticeStore = createStore<SupportNoticeState>(() => ({ ...INITIAL }));

/** Test seam: the state of a fresh page. */
export function resetSupportNotice(): void {
  SupportNoticeStore.setState({ ...INITIAL });
}

export function isSupportNoticeShown(state: SupportNoticeState): boolean {
  return state.configured && state.ready && state.dueAtLaunch && state.due && !state.updateShown && !state.closed;
}

type SupportBackend = Pick<Backend, "supportStatus">;

/**
 * Starts the notice's bookkeeping; `gate` settles when the start-up update
 * check is over. Answers the stop function.
 */
export function watchSupportNotice(backend: SupportBackend, gate: Promise<unknown>, target: Window = window): () => void {
  let running = true;
  let gateSettled = false;
  const readiness = () => {
    if (running && gateSettled && !SupportNoticeStore.getState().ready && UpdateStore.getState().phase !== "checking") {
      SupportNoticeStore.setState({ ready: true });
    }
  };
  const noticeTest = () => {
    if (UpdateStore.getState().notice && !SupportNoticeStore.getState().updateShown) {
      SupportNoticeStore.setState({ updateShown: true });
    }
    readiness();
  };
  noticeTest();
  const unsubscribe = UpdateStore.subscribe(noticeTest);
  const store = (status: SupportStatus, atLaunch: boolean) => {
    SupportNoticeStore.setState({
      configured: status.configured, due: status.due, ...(atLaunch ? { dueAtLaunch: status.due } : {}),
    });
  };
  const ask = (atLaunch: boolean) => {
    backend.supportStatus().then((status) => {
      if (running) store(status, atLaunch);
    }, (error: unknown) => console.error("[support] supportStatus failed", error));
  };
  const onFocus = () => ask(false);
  target.addEventListener("focus", onFocus);
  ask(true);
  const settled = () => {
    gateSettled = true;
    readiness();
  };
  gate.then(settled, settled);
  return () => {
    running = false;
    unsubscribe();
    target.removeEventListener("focus", onFocus);
  };
}

export async function openSupport(backend: Pick<Backend, "supportOpen">): Promise<void> {
  try {
    await backend.supportOpen();
  } catch (error) {
    console.error("[support] supportOpen failed", error);
    showToast({ message: translateNow("support.openFailed") });
  }
}

/** Closes the notice for this run at once and for good once the native side has kept the dismissal. */
export async function dismissSupport(backend: Pick<Backend, "supportDismiss">): Promise<void> {
  SupportNoticeStore.setState({ due: false, closed: true });
  try {
    const status = await backend.supportDismiss();
    SupportNoticeStore.setState({ configured: status.configured, due: status.due });
  } catch (error) {
    console.error("[support] supportDismiss failed", error);
  }
}
