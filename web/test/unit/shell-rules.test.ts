import { describe, expect, it } from "vitest";
import { autoClose, type AutoCloseInput, type Side } from "../../main/ground/layout.ts";
import { readAloudTime, statusItems, type StatusInput } from "../../main/status/status-items.ts";
import { countWords, type Counts } from "../../shared/text/count.ts";

describe("auto-close rule", () => {
  const both = { left: true, right: true };
  const run = (input: Partial<AutoCloseInput>) =>
    autoClose({ width: 1400, request: both, auto: [], opened: [], trigger: "resize", ...input });

  it.each<[string, Partial<AutoCloseInput>, { left: boolean; right: boolean }, Side[]]>([
    ["both fit at 1032", { width: 1032 }, both, []],
    ["both at 1000: the sidebar closes", { width: 1000 }, { left: false, right: true }, ["left"]],
    ["still closed at 1055", { width: 1055, request: { left: false, right: true }, auto: ["left"] }, { left: false, right: true }, ["left"]],
    ["reopens at 1056", { width: 1056, request: { left: false, right: true }, auto: ["left"] }, both, []],
    ["the user opens the sidebar at 1000: Captures closes",
      { width: 1000, opened: ["left"], trigger: "user" }, { left: true, right: false }, ["right"]],
    ["the user opens Captures at 1000: the sidebar closes",
      { width: 1000, opened: ["right", "left"], trigger: "user" }, { left: false, right: true }, ["left"]],
    ["the user opens Captures at 600: it closes again",
      { width: 600, request: { left: false, right: true }, auto: ["left"], opened: ["right"], trigger: "user" },
      { left: false, right: false }, ["left", "right"]],
    ["Captures reopens by itself from 784",
      { width: 784, request: { left: false, right: false }, auto: ["left", "right"] }, { left: false, right: true }, ["left"]],
    ["but not at 783",
      { width: 783, request: { left: false, right: false }, auto: ["left", "right"] }, { left: false, right: false }, ["left", "right"]],
    ["one column needs 440", { width: 672, request: { left: true, right: false } }, { left: true, right: false }, []],
    ["and closes below it", { width: 671, request: { left: true, right: false } }, { left: false, right: false }, ["left"]],
    ["a side open in the request leaves the memory, repeats go",
      { width: 1400, request: { left: true, right: false }, auto: ["left", "right", "right"] }, both, []],
    ["no layout yet: the request as it is", { width: 0, request: both, auto: ["left"] }, both, ["left"]],
  ])("%s", (_name, input, columns, memory) => {
    expect(run(input)).toEqual({ columns, auto: memory });
  });
});

describe("status row items", () => {
  const counts = (words: number, chars = words): Counts => ({ words, cjk: 0, latin: words, emoji: 0, chars });
  const items = (input: Partial<StatusInput>) =>
    statusItems({ title: "Plan", note: counts(1), selection: null, target: null, locale: "en", ...input });
  const texts = (input: Partial<StatusInput>) =>
    items(input).map((item) => ("text" in item ? item.text : item.kind));

  it.each<[string, Partial<StatusInput>, string[]]>([
    ["1 word", {}, ["Plan", "1 word", "Read aloud 10 s"]],
    ["1 word with a target", { target: 500 }, ["Plan", "1 / 500 words", "Read aloud 10 s"]],
    ["grouping", { note: counts(1234), target: null }, ["Plan", "1,234 words", "Read aloud 5 min 10 s"]],
    ["grouping in Chinese", { note: counts(1234), locale: "zh-Hans" }, ["Plan", "1,234 字", "朗读 5分10秒"]],
    ["100 words", { note: counts(100) }, ["Plan", "100 words", "Read aloud 30 s"]],
    ["400 words", { note: counts(400) }, ["Plan", "400 words", "Read aloud 1 min 40 s"]],
    ["400 words in Chinese", { note: counts(400), locale: "zh-Hans" }, ["Plan", "400 字", "朗读 1分40秒"]],
    ["a selection of one word hides the target", { selection: counts(1), note: counts(50), target: 500 },
      ["Plan", "1 word selected", "Read aloud 10 s"]],
    ["a selection of several", { selection: counts(12), note: counts(50) }, ["Plan", "12 words selected", "Read aloud 10 s"]],
    ["no words: no reading time", { note: counts(0) }, ["Plan", "0 words"]],
    ["not counted yet", { note: null }, ["Plan", "pending"]],
    ["an unlisted note", { title: null, note: null }, ["pending"]],
  ])("%s", (_name, input, expected) => {
    expect(texts(input)).toEqual(expected);
  });

  it("marks the target reached at 500 words, not at 499, and never for a selection", () => {
    const reached = (input: Partial<StatusInput>) =>
      (items(input).find((item) => item.kind === "count") as { reached: boolean }).reached;
    expect(reached({ note: counts(500), target: 500 })).toBe(true);
    expect(reached({ note: counts(499), target: 500 })).toBe(false);
    expect(reached({ note: counts(600), selection: counts(600), target: 500 })).toBe(false);
  });

  it("tells the characters without spaces in the tooltip, of the selection when there is one", () => {
    const count = (input: Partial<StatusInput>) => items(input).find((item) => item.kind === "count") as { tooltip: string };
    expect(count({ note: countWords("Hello 世界") }).tooltip).toBe("7 characters without spaces");
    expect(count({ selection: countWords("世界"), locale: "zh-Hans" }).tooltip).toBe("2 个字符（不含空格）");
  });

  it("formats reading-aloud time parts only when present", () => {
    expect(readAloudTime(0, "en")).toBe("");
    expect(readAloudTime(240, "en")).toBe("1 min");
    expect(readAloudTime(240, "zh-Hans")).toBe("1分");
  });
});
