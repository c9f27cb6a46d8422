// The settings record as the native library keeps it: lenient loading, strict
// changes, and the 16-line pretty file.
import { BackendError } from "../backend/errors.ts";
import type { Settings } from "../backend/records.ts";
import { LANGUAGES, MOTIONS, SIDEBAR_SORTS, THEMES } from "../settings/choices.ts";
import { DEFAULT_SETTINGS } from "../settings/defaults.ts";
import { isValidHotkey } from "../settings/hotkey.ts";
import { isValidZoom, normalizeZoom } from "../settings/zoom.ts";
import { compareBytes } from "./paths.ts";

const CONTROL = /[\u0000-\u001F\u007F-\u009F]/u;
const codePoints = (text: string) => Array.from(text).length;

/** Tests one member and stores it when acceptable; false for an unknown key or a refused value. */
export function applySetting(settings: Settings, key: string, value: unknown): boolean {
  const record = settings as unknown as Record<string, unknown>;
  const store = (stored: unknown) => {
    record[key] = stored;
    return true;
  };
  switch (key) {
    case "theme":
      return (THEMES as readonly unknown[]).includes(value) && store(value);
    case "language":
      return (LANGUAGES as readonly unknown[]).includes(value) && store(value);
    case "motion":
      return (MOTIONS as readonly unknown[]).includes(value) && store(value);
    case "sidebarSort":
      return (SIDEBAR_SORTS as readonly unknown[]).includes(value) && store(value);
    case "launchAtLogin":
    case "typewriter":
    case "onboarded":
    case "checkUpdates":
    case "confirmPermanentDelete":
      return typeof value === "boolean" && store(value);
    case "captureHotkey":
      return typeof value === "string" && isValidHotkey(value) && store(value);
    case "exportWatermark":
      return typeof value === "string" && codePoints(value) <= 80 && !CONTROL.test(value) && store(value);
    case "exportFolder":
      if (value === null) return store(null);
      return typeof value === "string" && value.startsWith("/") && codePoints(value) <= 1024
        && !CONTROL.test(value) && store(value);
    case "zoom": {
      const zoom = normalizeZoom(value);
      return zoom !== null && store(zoom);
    }
    case "updateCheckedAt":
      if (value === null) return store(null);
      return typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= Number.MAX_SAFE_INTEGER
        && store(value);
    default:
      return false;
  }
}

export function loadSettings(raw: string | null): Settings {
  const settings: Settings = { ...DEFAULT_SETTINGS };
  if (raw === null) return settings;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return settings;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return settings;
  for (const key of Object.keys(value).sort(compareBytes)) {
    const copy = { ...settings };
    if (applySetting(copy, key, (value as Record<string, unknown>)[key])) Object.assign(settings, copy);
  }
  return settings;
}

export function settingsFileText(settings: Settings): string {
  const ordered = Object.fromEntries(Object.keys(DEFAULT_SETTINGS).map((key) => [key, settings[key as keyof Settings]]));
  return `${JSON.stringify(ordered, null, 2)}\n`;
}

/** Applies a partial record; answers the complete record and the new file text (null when nothing to write). */
export function updateSettings(raw: string | null, value: unknown): { settings: Settings; text: string | null } {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new BackendError("invalid_setting", "settings must be an object");
  }
  const settings = loadSettings(raw);
  const members = value as Record<string, unknown>;
  const keys = Object.keys(members).sort(compareBytes);
  for (const key of keys) {
    const member = members[key];
    const accepted = (key !== "zoom" || isValidZoom(member)) && applySetting(settings, key, member);
    if (!accepted) {
      throw new BackendError("invalid_setting", `${key}: ${JSON.stringify(member) ?? "null"} is not a valid setting`);
    }
  }
  return { settings, text: keys.length === 0 ? null : settingsFileText(settings) };
}
