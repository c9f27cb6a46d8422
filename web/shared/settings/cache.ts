// The page-local copy of the four appearance settings, so the first paint uses
// the user's theme, language, motion and zoom before the native settings arrive.
import type { Language, Motion, Settings, Theme } from "../backend/records.ts";
import { LANGUAGES, MOTIONS, THEMES } from "./choices.ts";
import { DEFAULT_SETTINGS } from "./defaults.ts";
import { normalizeZoom } from "./zoom.ts";

export const SETTINGS_CACHE_KEY = "quillmere:settings";

export interface SettingsCache {
  theme: Theme;
  language: Language;
  motion: Motion;
  zoom: number;
}

const DEFAULT_CACHE: SettingsCache = {
  theme: DEFAULT_SETTINGS.theme,
  language: DEFAULT_SETTINGS.language,
  motion: DEFAULT_SETTINGS.motion,
  zoom: DEFAULT_SETTINGS.zoom,
};

const oneOf = <T extends string>(choices: readonly T[], value: unknown, fallback: T): T =>
  (choices as readonly unknown[]).includes(value) ? (value as T) : fallback;

export function parseSettingsCache(raw: string | null): SettingsCache {
  if (raw === null) return { ...DEFAULT_CACHE };
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return { ...DEFAULT_CACHE };
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return { ...DEFAULT_CACHE };
  const entry = value as Record<string, unknown>;
  return {
    theme: oneOf(THEMES, entry.theme, DEFAULT_CACHE.theme),
    language: oneOf(LANGUAGES, entry.language, DEFAULT_CACHE.language),
    motion: oneOf(MOTIONS, entry.motion, DEFAULT_CACHE.motion),
    zoom: normalizeZoom(entry.zoom) ?? DEFAULT_CACHE.zoom,
  };
}

export function readSettingsCache(): SettingsCache {
  try {
    return parseSettingsCache(window.localStorage.getItem(SETTINGS_CACHE_KEY));
  } catch {
    return { ...DEFAULT_CACHE };
  }
}

export function writeSettingsCache(settings: Pick<Settings, "theme" | "language" | "motion" | "zoom">): void {
  const { theme, language, motion, zoom } = settings;
  try {
    window.localStorage.setItem(SETTINGS_CACHE_KEY, JSON.stringify({ theme, language, motion, zoom }));
  } catch {
    // Storage full or blocked: the native settings stay the authority.
  }
}
