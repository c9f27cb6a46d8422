import { describe, expect, it } from "vitest";
import { compareCodePoints } from "../../shared/settings/compare.ts";

// Code-point order by its definition: each string taken apart into its code points.
function byCodePoints(a: string, b: string): number {
  const left = [...a];
  const right = [...b];
  for (let at = 0; at < Math.min(left.length, right.length); at += 1) {
    const difference = left[at]!.codePointAt(0)! - right[at]!.codePointAt(0)!;
    if (difference !== 0) return Math.sign(difference);
  }
  return Math.sign(left.length - right.length);
}

describe("compareCodePoints", () => {
  it.each<[string, string, number]>([
    ["a/b.md", "a/b.md", 0],
    ["a/b.md", "a/c.md", -1],
    ["a", "a/b.md", -1],
    // UTF-16 puts a pair's high surrogate below U+E000 to U+FFFF; code points put it above.
    ["\uD83D\uDE00", "\uFF21", 1],
    ["x\uE000", "x\uD83D\uDE00", -1],
    // The pairs differ in their second unit only.
    ["\uD83D\uDE00", "\uD83D\uDE01", -1],
    // A lone high surrogate against a pair that starts with it.
    ["\uD83D", "\uD83D\uDE00", -1],
    ["\uD83Da", "\uD83D\uDE00", -1],
    ["\uD83D\uFF21", "\uD83D\uDE00", -1],
  ])("%j against %j", (a, b, expected) => {
    expect(compareCodePoints(a, b)).toBe(expected);
    expect(compareCodePoints(b, a)).toBe(-expected || 0);
  });

  it("orders any strings, lone surrogates among them, as their code points do", () => {
    const units = ["a", "z", "/", "é", "会", "\uD7FF", "\uD83D", "\uD83E", "\uDE00", "\uDFFF", "\uE000", "\uFF21", "\uFFFF"];
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const text = () => Array.from({ length: Math.floor(next() * 5) }, () => units[Math.floor(next() * units.length)]).join("");
    for (let round = 0; round < 20000; round += 1) {
      const prefix = next() < 0.5 ? text() : "";
      const a = prefix + text();
      const b = prefix + text();
      expect([a, b, compareCodePoints(a, b)]).toEqual([a, b, byCodePoints(a, b)]);
    }
  });
});
