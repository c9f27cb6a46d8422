import { describe, expect, it } from "vitest";
import { parseSettingsCache } from "../../shared/settings/cache.ts";
import { compareNames, compareNewest } from "../../shared/settings/compare.ts";
import {
  hotkeyKeycaps, hotkeyLabel, hotkeyLabelSpaced, isValidHotkey, type KeyPress, recordHotkey,
} from "../../shared/settings/hotkey.ts";
import { isValidZoom, normalizeZoom, stepZoom, zoomFactor } from "../../shared/settings/zoom.ts";

describe("zoom", () => {
  it.each<[unknown, number | null]>([
    [105, 110], [104, 100], [7, 50], [1000, 200], [100, 100], [155, 160], [-20, 50],
    ["100", null], [Number.NaN, null], [Number.POSITIVE_INFINITY, null], [null, null],
  ])("normalizeZoom(%s) = %s", (value, expected) => {
    expect(normalizeZoom(value)).toBe(expected);
  });

  it("accepts only normalised zooms", () => {
    expect([110, 105, 50, 200, 210, "110"].map(isValidZoom)).toEqual([true, false, true, true, false, false]);
  });

  it("steps within bounds", () => {
    expect(stepZoom(200, 1)).toBe(200);
    expect(stepZoom(null, -1)).toBe(90);
    expect(stepZoom(55, 1)).toBe(70);
    expect(stepZoom(50, -1)).toBe(50);
    expect(zoomFactor(123)).toBe(1.2);
    expect(zoomFactor("x")).toBe(1);
  });
});

describe("shortcut grammar", () => {
  it.each([
    ["Alt+Space", true], ["F5", true], ["Shift+F5", true], ["Ctrl+Shift+Cmd+K", true], ["Ctrl+Alt+Shift+Cmd+0", true],
    ["Cmd+BracketLeft", true], ["F20", true], ["Shift+A", false], ["A", false], ["Cmd+Alt+K", false],
    ["Ctrl+Ctrl+K", false], ["Cmd+a", false], ["Cmd+F0", false], ["Cmd+F21", false], ["Cmd+F01", false], ["", false],
    ["Cmd+", false], ["Cmd + K", false], ["Super+K", false], ["Cmd+Tab", false],
  ])("%j → %s", (text, valid) => {
    expect(isValidHotkey(text)).toBe(valid);
  });
});

describe("shortcut labels", () => {
  it.each([
    ["Alt+Space", "mac", "⌥Space", "⌥ Space", ["⌥", "Space"]],
    ["Cmd+Shift+K", "mac", "⌘⇧K", "⌘⇧K", ["⌘", "⇧", "K"]],
    ["Ctrl+Minus", "mac", "⌃-", "⌃-", ["⌃", "-"]],
    ["F5", "mac", "F5", "F5", ["F5"]],
    ["Alt+Space", "linux", "Alt+Space", "Alt+Space", ["Alt", "Space"]],
    ["Ctrl+Alt+K", "linux", "Ctrl+Alt+K", "Ctrl+Alt+K", ["Ctrl", "Alt", "K"]],
    ["Shift+Cmd+Backquote", "linux", "Shift+Super+`", "Shift+Super+`", ["Shift", "Super", "`"]],
  ] as const)("%s on %s", (text, os, label, spaced, caps) => {
    expect(hotkeyLabel(text, os)).toBe(label);
    expect(hotkeyLabelSpaced(text, os)).toBe(spaced);
    expect(hotkeyKeycaps(text, os)).toEqual(caps);
  });
});

const press = (code: string, modifiers: string, key = code): KeyPress => ({
  code,
  key,
  ctrlKey: modifiers.includes("c"),
  altKey: modifiers.includes("a"),
  shiftKey: modifiers.includes("s"),
  metaKey: modifiers.includes("m"),
});

describe("recording a shortcut", () => {
  it.each([
    ["mac", press("Tab", "m"), { kind: "reserved", hotkey: "Cmd+Tab" }],
    ["mac", press("Comma", "m", ","), { kind: "reserved", hotkey: "Cmd+Comma" }],
    ["mac", press("Space", "a", " "), { kind: "set", hotkey: "Alt+Space" }],
    ["mac", press("KeyA", "s", "A"), { kind: "ignore" }],
    ["mac", press("F5", ""), { kind: "ignore" }],
    ["mac", press("MetaLeft", "am", "Meta"), { kind: "held", label: "⌥⌘" }],
    ["mac", press("ShiftLeft", "", "Shift"), { kind: "ignore" }],
    ["mac", press("Escape", "cm", "Escape"), { kind: "cancel" }],
    // French layout: the key labelled A sits where KeyQ is.
    ["mac", press("KeyQ", "m", "a"), { kind: "reserved", hotkey: "Cmd+Q" }],
    ["mac", press("KeyQ", "c", "a"), { kind: "set", hotkey: "Ctrl+Q" }],
    ["mac", press("IntlBackslash", "c", "<"), { kind: "ignore" }],
    ["mac", press("Tab", "c"), { kind: "ignore" }],
    ["linux", press("KeyQ", "c", "a"), { kind: "reserved", hotkey: "Ctrl+Q" }],
    ["linux", press("KeyQ", "m", "a"), { kind: "set", hotkey: "Cmd+Q" }],
    ["linux", press("Tab", "a"), { kind: "reserved", hotkey: "Alt+Tab" }],
    ["linux", press("F4", "a"), { kind: "reserved", hotkey: "Alt+F4" }],
    ["linux", press("KeyT", "ca", "t"), { kind: "reserved", hotkey: "Ctrl+Alt+T" }],
    ["linux", press("Comma", "c", ","), { kind: "reserved", hotkey: "Ctrl+Comma" }],
    ["linux", press("Space", "a", " "), { kind: "set", hotkey: "Alt+Space" }],
    ["linux", press("AltLeft", "ca", "Alt"), { kind: "held", label: "Ctrl+Alt" }],
  ] as const)("%s: %o", (os, event, result) => {
    expect(recordHotkey(event, os)).toEqual(result);
  });
});

describe("settings cache", () => {
  it.each<[string | null, object]>([
    ['{"theme":"dark","zoom":123}', { theme: "dark", language: "system", motion: "system", zoom: 120 }],
    ['{"theme":"blue","language":"zh-Hans","motion":"off","zoom":"100"}', { theme: "system", language: "zh-Hans", motion: "off", zoom: 100 }],
    ['{"language":"fr","motion":"on","zoom":1000}', { theme: "system", language: "system", motion: "on", zoom: 200 }],
    ["not json", { theme: "system", language: "system", motion: "system", zoom: 100 }],
    ["[1,2]", { theme: "system", language: "system", motion: "system", zoom: 100 }],
    ["null", { theme: "system", language: "system", motion: "system", zoom: 100 }],
    [null, { theme: "system", language: "system", motion: "system", zoom: 100 }],
  ])("%s", (raw, expected) => {
    expect(parseSettingsCache(raw)).toEqual(expected);
  });
});

describe("sort orders", () => {
  it("sorts Chinese by pinyin, Latin alphabetically and numbers by value, ignoring case", () => {
    expect(["中文", "北京", "阿姨"].sort(compareNames)).toEqual(["阿姨", "北京", "中文"]);
    expect(["b", "Note 10", "note 2", "A", "é"].sort(compareNames)).toEqual(["A", "b", "é", "note 2", "Note 10"]);
  });

  it("orders equal names by code point", () => {
    expect(compareNames("a", "A")).toBeGreaterThan(0);
    expect(compareNames("x", "x")).toBe(0);
  });

  it("puts the newest note first, then the path", () => {
    const rows = [{ mtime: 1, path: "b" }, { mtime: 5, path: "z" }, { mtime: 5, path: "a" }];
    expect(rows.sort(compareNewest).map((row) => row.path)).toEqual(["a", "z", "b"]);
  });
});
