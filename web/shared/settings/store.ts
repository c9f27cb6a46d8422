// The page's one settings store. Every change goes through updateSettings: the
// page reacts at once, the native side judges, a refusal rolls the record back.
import type { Backend } from "../backend/backend.ts";
import type { Settings } from "../backend/records.ts";
import { applyTheme, applyZoom } from "../design/theme.ts";
import { motionOverrideOf, setMotionOverride } from "../design/motion.ts";
import { LocaleStore, localeOfSetting, translateNow } from "../i18n/translate.ts";
import { notifyUser } from "../notify.ts";
import { createStore } from "../store/store.ts";
import { readSettingsCache, writeSettingsCache } from "./cache.ts";
import { DEFAULT_SETTINGS } from "./defaults.ts";

export interface SettingsState {
  settings: Settings;
  apply(partial: Partial<Settings>): void;
}

export const SettingsStore = createStore<SettingsState>((set, get) => ({
  settings: { ...DEFAULT_SETTINGS, ...readSettingsCache() },
  apply(partial) {
    const previous = get().settings;
    const settings = { ...previous, ...partial };
    writeSettingsCache(settings);
    set({ settings });
    if (settings.language !== previous.language && !LocaleStore.getState().pinned) {
      LocaleStore.getState().setLocale(localeOfSetting(settings.language));
    }
    if (settings.motion !== previous.motion) setMotionOverride(motionOverrideOf(settings.motion));
  },
}));

export async function updateSettings(backend: Pick<Backend, "settingsSet">, partial: Partial<Settings>): Promise<boolean> {
  const remembered = SettingsStore.getState().settings;
  if ("language" in partial) LocaleStore.setState({ pinned: false });
  SettingsStore.getState().apply(partial);
  try {
    const complete = await backend.settingsSet(partial);
    SettingsStore.getState().apply(complete);
    return true;
  } catch (error) {
    console.error("[settings] settingsSet failed", error);
    SettingsStore.getState().apply(remembered);
    notifyUser(translateNow("settings.saveFailed"));
    return false;
  }
}

export async function loadSettings(backend: Pick<Backend, "settingsGet">): Promise<boolean> {
  try {
    SettingsStore.getState().apply(await backend.settingsGet());
    return true;
  } catch (error) {
    console.error("[settings] settingsGet failed; using the mirrored settings", error);
    return false;
  }
}

/** Applies theme and zoom now and whenever either changes. */
export function watchAppearance(): () => void {
  const { theme, zoom } = SettingsStore.getState().settings;
  applyTheme(theme);
  applyZoom(zoom);
  return SettingsStore.subscribe((state, previous) => {
    if (state.settings.theme !== previous.settings.theme) applyTheme(state.settings.theme);
    if (state.settings.zoom !== previous.settings.zoom) applyZoom(state.settings.zoom);
  });
}
