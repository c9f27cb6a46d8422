// What every page does before its first render: the locale from the address or
// the cached language, theme and zoom from the cached settings, and reduced motion.
import { motionOverrideOf, setMotionOverride } from "./design/motion.ts";
import { initLocale } from "./i18n/translate.ts";
import { SettingsStore, watchAppearance } from "./settings/store.ts";

export function startAppearance(): () => void {
  const { settings } = SettingsStore.getState();
  initLocale(settings.language);
  setMotionOverride(motionOverrideOf(settings.motion));
  return watchAppearance();
}
