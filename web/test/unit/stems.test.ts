import { describe, expect, it } from "vitest";
import {
  firstContentLine, followingStem, isDerivedStem, sameStem, stemFromContent, stemFromTitle,
} from "../../shared/notes/stems.ts";

const utf8 = (text: string) => new TextEncoder().encode(text).length;
const words = Array.from({ length: 20 }, (_, index) => `word${String.fromCharCode(97 + index)}`).join(" ");

describe("stemFromTitle", () => {
  it.each<[string, "en" | "zh", string]>([
    ["Plan for May", "en", "Plan for May"],
    ["  . . ", "en", "Untitled"],
    ["...", "zh", "未命名"],
    ["", "zh", "未命名"],
    ["Notes: draft 2/3", "en", "Notes draft 2-3"],
    ["a:b", "en", "a-b"],
    ["Ends with colon:", "en", "Ends with colon"],
    ["back\\slash", "en", "back-slash"],
    ["x|y*?\"<>z", "en", "x yz"],
    ["a\u200Bb\u202Ec\uFEFF", "en", "abc"],
    ["tab\there\u0007bell\u009Fend", "en", "tab here bell end"],
    ["many   spaces\u3000and\u00A0kinds", "en", "many spaces and kinds"],
    ["...Hidden.", "en", "Hidden"],
    ["完了。。", "zh", "完了"],
    ["cafe\u0301", "en", "café"],
    ["/", "en", "-"],
    ["\u0000\u0001", "en", "Untitled"],
  ])("%j (%s) → %j", (title, language, stem) => {
    expect(stemFromTitle(title, language)).toBe(stem);
  });

  it("cuts a long Latin title at a word boundary near the end, without trailing punctuation", () => {
    const stem = stemFromTitle(words, "en");
    expect([...stem].length).toBeLessThanOrEqual(60);
    expect(words.startsWith(stem)).toBe(true);
    expect(words[stem.length]).toBe(" ");
    expect(stemFromTitle(`${"x".repeat(57)}, ab-cdef`, "en")).toBe("x".repeat(57));
  });

  it("keeps 60 CJK characters and at most 200 bytes of wide clusters", () => {
    expect(stemFromTitle("中".repeat(100), "zh")).toBe("中".repeat(60));
    const family = "👨‍👩‍👧‍👦";
    const stem = stemFromTitle(family.repeat(40), "en");
    expect(utf8(stem)).toBeLessThanOrEqual(200);
    expect(stem).toBe(family.repeat(Math.floor(200 / utf8(family))));
  });
});

describe("stemFromContent", () => {
  it.each<[string, string]>([
    ["## **Plan** for `May`\n\nbody", "Plan for May"],
    ["\uFEFF---\ntitle: x\n---\n\n# After front matter\n", "After front matter"],
    ["> > Quoted line\n", "Quoted line"],
    ["# Closed heading ##\n", "Closed heading"],
    ["#######\n", "Untitled"],
    ["[Link text](http://x.com) and ![pic](a.png)\n", "Link text and pic"],
    ["*emphasised*\n", "emphasised"],
    ["__strong__ tail\n", "__strong__ tail"],
    ["__wrapped__\n", "wrapped"],
    ["   \n\t\nSecond line wins\n", "Second line wins"],
    ["", "Untitled"],
  ])("%j → %j", (text, stem) => {
    expect(stemFromContent(text, "en")).toBe(stem);
  });

  it("finds the first line that holds more than white space", () => {
    expect(firstContentLine("\n \u3000\r\n  text  \nmore")).toBe("  text  ");
    expect(firstContentLine(" \n\t")).toBe("");
  });
});

describe("stem comparisons", () => {
  it.each<[string, string, boolean]>([
    ["Plan", "Plan", true],
    ["Plan 2", "Plan", true],
    ["Plan 17", "Plan", true],
    ["Plan 02", "Plan", false],
    ["Plan 1", "Plan", false],
    ["Untitled 3", "未命名", true],
    ["未命名", "Untitled", true],
    ["Planned", "Plan", false],
  ])("sameStem(%j, %j) = %s", (current, wanted, same) => {
    expect(sameStem(current, wanted)).toBe(same);
  });

  it.each<[string, string, boolean]>([
    ["Untitled 3", "anything", true],
    ["Call the bank", "Call the bank\n\nmore", true],
    ["Call the bank 2", "# Call the bank", true],
    ["Groceries", "Call the bank", false],
  ])("isDerivedStem(%j, %j) = %s", (stem, content, derived) => {
    expect(isDerivedStem(stem, content)).toBe(derived);
  });

  it.each<[string, string, string, string | null]>([
    ["Untitled 3", "", "Call the bank\n", "Call the bank"],
    ["Call the bank", "Call the bank", "Call the bank today", "Call the bank today"],
    ["Call the bank 2", "Call the bank", "Call the bank\nmore", null],
    ["Untitled", "", "   ", null],
    ["My own name", "Call the bank", "Something else", null],
  ])("followingStem(%j) → %j", (stem, before, after, following) => {
    expect(followingStem(stem, before, after, "en")).toBe(following);
  });
});
