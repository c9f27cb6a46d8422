// Opening and closing the settings view, with the focus going back where it was.
import { registerAction } from "./actions.ts";
import { closeSettings, NavigationStore, openSettings } from "./navigation.ts";

let returnFocus: HTMLElement | null = null;

export function openSettingsView(): void {
  if (NavigationStore.getState().view === "settings") return;
  const active = typeof document === "undefined" ? null : document.activeElement as HTMLElement | null;
  returnFocus = active && active !== document.body ? active : null;
  openSettings();
}

export function closeSettingsView(): void {
  if (NavigationStore.getState().view !== "settings") return;
  closeSettings();
  const target = returnFocus;
  returnFocus = null;
  if (!target) return;
  requestAnimationFrame(() => {
    if (target.isConnected && !target.closest(".qm-settings")) target.focus({ preventScroll: true });
  });
}

export function toggleSettingsView(): void {
  if (NavigationStore.getState().view === "settings") closeSettingsView();
  else openSettingsView();
}

/** `settings.open` and `settings.toggle` for good; `settings.close` only while the settings view is shown. */
export function installSettingsActions(): () => void {
  const removers = [registerAction("settings.open", openSettingsView), registerAction("settings.toggle", toggleSettingsView)];
  let removeClose: (() => void) | null = null;
  const follow = () => {
    const shown = NavigationStore.getState().view === "settings";
    if (shown && !removeClose) removeClose = registerAction("settings.close", closeSettingsView);
    if (!shown && removeClose) {
      removeClose();
      removeClose = null;
    }
  };
  follow();
  const unsubscribe = NavigationStore.subscribe(follow);
  return () => {
    unsubscribe();
    removeClose?.();
    for (const remove of removers) remove();
  };
}
