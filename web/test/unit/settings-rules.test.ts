import { describe, expect, it } from "vitest";
import { shouldOnboard } from "../../main/onboarding/onboarding-store.ts";
import { cleanWatermark } from "../../main/settings/watermark.ts";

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
