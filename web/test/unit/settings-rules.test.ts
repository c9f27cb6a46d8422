import { describe, expect, it } from "vitest";
import { shouldOnboard } from "../../main/onboarding/onboarding-store.ts";
import { cleanWatermark } from "../../main/settings/watermark.ts";
import { hotkeyRefusal, readHotkeyStatus } from "../../main/ground/hotkey-status.ts";

describe("watermark text", () => {
  it.each([
    ["control characters go, other text stays", "a\nb\tc\u0007d\u200be", "abcd\u200be"],
    ["cut at 80 code points", "x".repeat(85), "x".repeat(80)],
    ["an emoji at the limit is kept whole", `${"x".repeat(79)}😀y`, `${"x".repeat(79)}😀`],
    ["80 emoji are 80 code points", "😀".repeat(81), "😀".repeat(80)],
  ])("%s", (_name, input, expected) => {
    expect(cleanWatermark(input)).toBe(expected);
  });
});

describe("whether the tour shows by itself", () => {
  it.each([
    [false, true, "", true],
    [true, true, "", false],
    [false, false, "", false],
    [false, false, "?onboarding=1", true],
    [true, false, "?onboarding=1", false],
    [false, false, "?onboarding=true", false],
  ])("onboarded %s, desktop %s, query %j → %s", (onboarded, desktop, query, expected) => {
    expect(shouldOnboard({ onboarded }, { desktop, query })).toBe(expected);
  });
});

describe("the host's word on the capture shortcut", () => {
  it.each<[string, unknown, string, string | null]>([
    ["registered", { hotkey: "Alt+Space", active: true, reason: null }, "Alt+Space", null],
    ["taken", { hotkey: "Alt+Space", active: false, reason: "taken" }, "Alt+Space", "taken"],
    ["no desktop support", { hotkey: "Alt+Space", active: false, reason: "unsupported" }, "Alt+Space", "unsupported"],
    ["a reason this page does not know is still not active", { hotkey: "Alt+Space", active: false, reason: "later" }, "Alt+Space", "taken"],
    ["about another text: nothing known of this one", { hotkey: "Alt+Space", active: false, reason: "taken" }, "Ctrl+Alt+K", null],
    ["before any apply", { hotkey: null, active: false, reason: null }, "Alt+Space", null],
    ["outside the application", null, "Alt+Space", null],
  ])("%s", (_name, payload, stored, refusal) => {
    expect(hotkeyRefusal(stored, readHotkeyStatus(payload))).toBe(refusal);
  });
});
