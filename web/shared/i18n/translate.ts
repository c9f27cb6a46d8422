// Message lookup by locale and key, the page's locale store and the rules that
// pick the locale at start.
import { OS, type Os } from "../os.ts";
import { createStore } from "../store/store.ts";
import { en, type MessageKey } from "./en.ts";
import { LINUX_TEXTS, type Locale } from "./os-texts.ts";
import { zhHans } from "./zh-Hans.ts";

export type { Locale } from "./os-texts.ts";
export type { MessageKey } from "./en.ts";

export const LOCALES: readonly Locale[] = ["en", "zh-Hans"];
const TABLES: Record<Locale, Partial<Record<MessageKey, string>>> = { en, "zh-Hans": zhHans };

export type MessageArgs = Record<string, string | number>;

function fill(text: string, args?: MessageArgs): string {
  if (!args) return text;
  return text.replace(/\{([^{}]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(args, name) ? String(args[name]) : whole);
}

/** The text of a key for a locale on a given desktop; the English table fills gaps. */
export function translateFor(os: Os, locale: Locale, key: MessageKey, args?: MessageArgs): string {
  const variant = os === "mac" ? undefined : (LINUX_TEXTS[locale]?.[key] ?? LINUX_TEXTS.en[key]);
  const text = variant ?? TABLES[locale]?.[key] ?? en[key] ?? key;
  return fill(text, args);
}

export function translate(locale: Locale, key: MessageKey, args?: MessageArgs): string {
  return translateFor(OS, locale, key, args);
}

/** "zh-Hans" for any tag that is "zh" or starts with "zh-" or "zh_", in any case; else "en". */
export function localeOf(tag: string | null | undefined): Locale {
  return typeof tag === "string" && /^zh(?:$|[-_])/i.test(tag) ? "zh-Hans" : "en";
}

export function systemLocale(): Locale {
  return localeOf(typeof navigator === "undefined" ? "" : navigator.language);
}

/** "zh" or "en": the key of the default note names ("未命名", "Untitled"). */
export function shortLanguage(locale: string): "zh" | "en" {
  return locale.startsWith("zh") ? "zh" : "en";
}

export const DEFAULT_NOTE_NAMES = { en: "Untitled", zh: "未命名" } as const;

export function setDocumentLanguage(locale: Locale): void {
  if (typeof document !== "undefined") document.documentElement.lang = locale;
}

/** The `lang` query parameter of the page address, when present. */
export function pinnedLanguageParam(search = typeof location === "undefined" ? "" : location.search): string | null {
  return new URLSearchParams(search).get("lang");
}

export interface LocaleState {
  locale: Locale;
  /** True while the page address pins the locale; an explicit language change lifts it. */
  pinned: boolean;
  setLocale(locale: Locale): void;
}

export const LocaleStore = createStore<LocaleState>((set) => ({
  locale: "en",
  pinned: false,
  setLocale(locale) {
    setDocumentLanguage(locale);
    set({ locale });
  },
}));

export function translateNow(key: MessageKey, args?: MessageArgs): string {
  return translate(LocaleStore.getState().locale, key, args);
}

/** Sets up the locale from the page address, or else from the cached language setting. */
export function initLocale(cachedLanguage: "system" | "en" | "zh-Hans", search?: string): Locale {
  const param = pinnedLanguageParam(search);
  const locale = param !== null ? localeOf(param) : cachedLanguage === "system" ? systemLocale() : cachedLanguage;
  LocaleStore.setState({ pinned: param !== null });
  LocaleStore.getState().setLocale(locale);
  return locale;
}

/** The locale a language setting resolves to. */
export function localeOfSetting(language: "system" | "en" | "zh-Hans"): Locale {
  return language === "system" ? systemLocale() : language;
}
