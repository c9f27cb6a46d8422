// The first-start tour: whether it shows by itself, and its open/replay state.
// Only the first showing that is not a replay marks the setting.
import type { Backend } from "../../shared/backend/backend.ts";
import type { Settings } from "../../shared/backend/records.ts";
import { IS_NATIVE } from "../../shared/backend/bridge.ts";
import { SettingsStore, updateSettings } from "../../shared/settings/store.ts";
import { holdKeyboard } from "../ground/keyboard-hold.ts";
import { createStore } from "../../shared/store/store.ts";

export interface OnboardingState {
  open: boolean;
  replay: boolean;
  /** Every showing takes the next number, so it starts afresh on page 1. */
  run: number;
}

export const OnboardingStore = createStore<OnboardingState>(() => ({ open: false, replay: false, run: 0 }));

/** In a browser the tour shows only when asked for with ?onboarding=1, so demos and tests are not covered by it. */
export function shouldOnboard(settings: Pick<Settings, "onboarded">, { desktop, query }: { desktop: boolean; query: string }): boolean {
  if (!desktop && new URLSearchParams(query).get("onboarding") !== "1") return false;
  return !settings.onboarded;
}

export function showOnboarding(replay: boolean): void {
  OnboardingStore.setState(({ run }) => ({ open: true, replay, run: run + 1 }));
}

export function closeOnboarding(backend: Pick<Backend, "settingsSet">): void {
  const { open, replay } = OnboardingStore.getState();
  if (!open) return;
  OnboardingStore.setState({ open: false });
  if (!replay) void updateSettings(backend, { onboarded: true });
}

/**
 * The start-up hook: only settings that did load decide (a failed load would see the default `onboarded`
 * false). The keyboard is held first, so keys typed while the dialog opens do not reach the editor.
 */
export function onboardAfterSettings(loaded: boolean, desktop = IS_NATIVE, query = typeof location === "undefined" ? "" : location.search): void {
  if (!loaded || !shouldOnboard(SettingsStore.getState().settings, { desktop, query })) return;
  holdKeyboard("keys");
  showOnboarding(false);
}
