import { describe, expect, it } from "vitest";
import { en, type MessageKey } from "../../shared/i18n/en.ts";
import { LINUX_TEXTS } from "../../shared/i18n/os-texts.ts";
import { localeOf, shortLanguage, translate, translateFor } from "../../shared/i18n/translate.ts";
import { zhHans } from "../../shared/i18n/zh-Hans.ts";

const placeholders = (text: string) => [...text.matchAll(/\{([^{}]+)\}/g)].map((match) => match[1]).sort();

describe("message tables", () => {
  it("have the same 355 keys in 37 groups", () => {
    const keys = Object.keys(en);
    expect(keys).toHaveLength(355);
    expect(new Set(keys.map((key) => key.split(".")[0])).size).toBe(37);
    expect(Object.keys(zhHans).sort()).toEqual([...keys].sort());
  });

  it("use the same placeholders in every text of a key, OS variants included", () => {
    const mismatched = (Object.keys(en) as MessageKey[]).filter((key) => {
      const expected = placeholders(en[key]);
      const variants = [zhHans[key], LINUX_TEXTS.en[key], LINUX_TEXTS["zh-Hans"][key]].filter((text) => text !== undefined);
      return variants.some((text) => JSON.stringify(placeholders(text as string)) !== JSON.stringify(expected));
    });
    expect(mismatched).toEqual([]);
  });
});

describe("the editor's failure texts", () => {
  it.each([
    ["editor.readFailed", "Couldn’t open the note", "无法打开这篇笔记"],
    ["editor.saveFailed", "Couldn’t save the note", "无法保存这篇笔记"],
    ["editor.readNotText", "Couldn’t open the note: it isn’t UTF-8 text", "无法打开这篇笔记：它不是 UTF-8 文本"],
    ["editor.saveNotText", "Couldn’t save the note: it isn’t UTF-8 text any more", "无法保存这篇笔记：它已不是 UTF-8 文本"],
    ["editor.refInUse", "Links still use this definition", "仍有链接在用这条定义"],
    ["editor.lossy", "Couldn’t keep some formatting as Markdown", "无法用 Markdown 保留部分格式"],
  ] as const)("%s", (key, english, chinese) => {
    expect([translateFor("linux", "en", key), translateFor("linux", "zh-Hans", key)]).toEqual([english, chinese]);
    expect([translateFor("mac", "en", key), translateFor("mac", "zh-Hans", key)]).toEqual([english, chinese]);
  });
});

describe("translate", () => {
  it("fills placeholders and leaves unknown ones", () => {
    expect(translate("zh-Hans", "where.moved", { title: "周记", place: "文稿" })).toBe("已将“周记”移到“文稿”");
    expect(translate("en", "where.moved", { title: "Plan" })).toBe("Moved “Plan” to {place}");
    expect(translate("en", "count.words", { n: "1,234" })).toBe("1,234 words");
    expect(translate("en", "where.moved")).toBe("Moved “{title}” to {place}");
  });

  it("uses the singular key for one", () => {
    expect(translate("en", "count.wordsOne")).toBe("1 word");
    expect(translate("zh-Hans", "count.selectedOne")).toBe("已选 1 字");
  });

  it("words macOS-only texts for the desktop the page runs on", () => {
    expect(translateFor("mac", "en", "hotkey.reserved")).toBe("Used by macOS");
    expect(translateFor("mac", "zh-Hans", "toast.showInFinder")).toBe("在访达中显示");
    expect(translateFor("linux", "en", "hotkey.reserved")).toBe("Used by the system");
    expect(translateFor("linux", "en", "toast.showInFinder")).toBe("Show in Files");
    expect(translateFor("linux", "zh-Hans", "capture.hintExpand")).toBe("Ctrl+↵ 存为笔记");
    expect(translateFor("linux", "en", "settings.saveFailed")).toBe("Couldn’t save the setting");
  });
});

describe("locale of a language tag", () => {
  it.each([
    ["zh", "zh-Hans"], ["zh-CN", "zh-Hans"], ["zh-TW", "zh-Hans"], ["zh_HK", "zh-Hans"], ["ZH-Hant", "zh-Hans"],
    ["zh-Hans", "zh-Hans"], ["zho", "en"], ["fr-FR", "en"], ["en-US", "en"], ["", "en"],
  ])("%j → %s", (tag, locale) => {
    expect(localeOf(tag)).toBe(locale);
  });

  it("gives the short language of a locale", () => {
    expect([shortLanguage("zh-Hans"), shortLanguage("en")]).toEqual(["zh", "en"]);
  });
});
