// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { BackendError } from "../../shared/backend/errors.ts";
import type { Settings } from "../../shared/backend/records.ts";
import { isReducedMotion } from "../../shared/design/motion.ts";
import { initLocale, LocaleStore } from "../../shared/i18n/translate.ts";
import { setNotifySink } from "../../shared/notify.ts";
import { SETTINGS_CACHE_KEY } from "../../shared/settings/cache.ts";
import { DEFAULT_SETTINGS } from "../../shared/settings/defaults.ts";
import { loadSettings, SettingsStore, updateSettings, watchAppearance } from "../../shared/settings/store.ts";

const cache = () => JSON.parse(localStorage.getItem(SETTINGS_CACHE_KEY) ?? "null");

beforeEach(() => {
  SettingsStore.setState({ settings: { ...DEFAULT_SETTINGS } });
  LocaleStore.setState({ locale: "en", pinned: false });
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("updateSettings", () => {
  it("applies at once, then takes the native record", async () => {
    watchAppearance();
    let resolve!: (settings: Settings) => void;
    const backend = { settingsSet: vi.fn(() => new Promise<Settings>((done) => (resolve = done))) };
    const pending = updateSettings(backend, { theme: "dark" });
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(cache()).toMatchObject({ theme: "dark" });
    resolve({ ...DEFAULT_SETTINGS, theme: "dark", zoom: 150 });
    await expect(pending).resolves.toBe(true);
    expect(SettingsStore.getState().settings.zoom).toBe(150);
    expect(document.documentElement.style.getPropertyValue("--qm-zoom")).toBe("1.5");
  });

  it("rolls the whole record back on failure, rewrites the cache and tells the user", async () => {
    watchAppearance();
    const told: string[] = [];
    setNotifySink((text) => told.push(text));
    const backend = { settingsSet: vi.fn(async () => { throw new BackendError("io", "disk full"); }) };
    await expect(updateSettings(backend, { theme: "dark", motion: "off" })).resolves.toBe(false);
    expect(SettingsStore.getState().settings).toEqual(DEFAULT_SETTINGS);
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
    expect(cache()).toEqual({ theme: "system", language: "system", motion: "system", zoom: 100 });
    expect(isReducedMotion()).toBe(false);
    expect(told).toEqual(["Couldn’t save the setting"]);
    setNotifySink(null);
  });

  it("keeps a locale pinned by the address until the user picks a language here", async () => {
    initLocale("system", "?lang=zh");
    expect(document.documentElement.lang).toBe("zh-Hans");
    SettingsStore.getState().apply({ language: "en" });
    expect(LocaleStore.getState().locale).toBe("zh-Hans");
    const backend = { settingsSet: vi.fn(async (partial: Partial<Settings>) => ({ ...DEFAULT_SETTINGS, ...partial })) };
    await updateSettings(backend, { language: "zh-Hans" });
    await updateSettings(backend, { language: "en" });
    expect(LocaleStore.getState().locale).toBe("en");
    expect(document.documentElement.lang).toBe("en");
  });

  it("maps the motion setting to reduced motion", () => {
    SettingsStore.getState().apply({ motion: "off" });
    expect(isReducedMotion()).toBe(true);
    expect(document.documentElement.hasAttribute("data-reduced-motion")).toBe(true);
    SettingsStore.getState().apply({ motion: "on" });
    expect(isReducedMotion()).toBe(false);
    expect(document.documentElement.hasAttribute("data-reduced-motion")).toBe(false);
  });
});

describe("loadSettings", () => {
  it("leaves the store as it was when settingsGet fails", async () => {
    SettingsStore.getState().apply({ theme: "dark" });
    const ok = await loadSettings({ settingsGet: async () => { throw new BackendError("io", "x"); } });
    expect(ok).toBe(false);
    expect(SettingsStore.getState().settings.theme).toBe("dark");
  });
});
