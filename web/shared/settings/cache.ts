// The page-local copy of the four appearance settings, so the first paint uses
// the user's theme, language, motion and zoom before the native settings arrive.
import type { Language, Motion, Settings, Theme } from "../backend/records.ts";
import { normalizeZoom } from "./zoom.ts";

export const SETTINGS_CACHE_KEY = "quillmere:settings";

export interface SettingsCache {
  theme: Theme;
  language: Language;
  motion: Motion;
  zoom: number;
}

const DEFAULT_CACHE: SettingsCache = { theme: "system", language: "system", motion: "system", zoom: 100 };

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
    theme: entry.theme === "light" || entry.theme === "dark" ? entry.theme : "system",
    language: entry.language === "en" || entry.language === "zh-Hans" ? entry.language : "system",
    motion: entry.motion === "on" || entry.motion === "off" ? entry.motion : "system",
    zoom: normalizeZoom(entry.zoom) ?? 100,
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
