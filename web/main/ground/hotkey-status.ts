// Whether the capture shortcut works. The native side may fail to register it (the window
// manager or another program holds it, or the desktop has no global shortcuts); then the
// settings say so and the palette and the tour stop offering it. The host answers
// `capture_hotkey_status` once the page asks and sends "capture-hotkey" after every change.
// Outside the application nothing is known, and the shortcut counts as working.
import { BRIDGE, invoke, IS_NATIVE, subscribe } from "../../shared/backend/bridge.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { createStore } from "../../shared/store/store.ts";
import { useStore } from "./react-hooks.ts";

export const HOTKEY_STATUS_EVENT = "capture-hotkey";

export type HotkeyRefusal = "taken" | "invalid" | "unsupported";

/** The host's word on one shortcut text. */
export interface HotkeyStatus {
  hotkey: string;
  refusal: HotkeyRefusal | null;
}

export const HotkeyStatusStore = createStore<{ status: HotkeyStatus | null }>(() => ({ status: null }));

const REFUSALS: readonly string[] = ["taken", "invalid", "unsupported"];

/** The host's {hotkey, active, reason}, or null when it names no shortcut. */
export function readHotkeyStatus(payload: unknown): HotkeyStatus | null {
  const record = (typeof payload === "object" && payload !== null ? payload : {}) as Record<string, unknown>;
  if (typeof record.hotkey !== "string") return null;
  if (record.active === true) return { hotkey: record.hotkey, refusal: null };
  // Not active for a reason this page does not know: still not active.
  const reason = typeof record.reason === "string" && REFUSALS.includes(record.reason) ? record.reason as HotkeyRefusal : "taken";
  return { hotkey: record.hotkey, refusal: reason };
}

/**
 * Why `hotkey` is not active, or null. A status about another text (the settings changed and the
 * host has not answered yet) says nothing about this one.
 */
export function hotkeyRefusal(hotkey: string, status: HotkeyStatus | null): HotkeyRefusal | null {
  return status !== null && status.hotkey === hotkey ? status.refusal : null;
}

/** Why the stored capture shortcut is not active, or null; re-renders when either changes. */
export function useHotkeyRefusal(): HotkeyRefusal | null {
  const hotkey = useStore(SettingsStore, (state) => state.settings.captureHotkey);
  const status = useStore(HotkeyStatusStore, (state) => state.status);
  return hotkeyRefusal(hotkey, status);
}

/** Listens for the host's changes and asks once for the present state; answers the remover. */
export function installHotkeyStatus(native = IS_NATIVE): () => void {
  if (!native) return () => {};
  let heard = false;
  const remove = subscribe(BRIDGE, HOTKEY_STATUS_EVENT, (payload) => {
    heard = true;
    HotkeyStatusStore.setState({ status: readHotkeyStatus(payload) });
  });
  invoke("capture_hotkey_status", { args: {} }).then((answer) => {
    // An event that came first is newer than this answer.
    if (!heard) HotkeyStatusStore.setState({ status: readHotkeyStatus(answer) });
  }, (error: unknown) => console.error("[hotkey] status not read", error));
  return remove;
}
