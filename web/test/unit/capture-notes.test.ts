// What a capture becomes on disk: the Inbox note, the note with a heading, and the
// heading rule that keeps a trailing "#" run as text.
import { describe, expect, it } from "vitest";
import { captureAsNote, captureNote, headingLine } from "../../shared/notes/capture-notes.ts";

describe("headingLine", () => {
  it.each([
    ["Plan", "# Plan"],
    ["  Plan  ", "# Plan"],
    ["# Plan", "# Plan"],
    ["#\tPlan", "#\tPlan"],
    ["#", "#"],
    ["## Plan", "# ## Plan"],
    ["#hashtag", "# #hashtag"],
    ["word ##", "# word \\##"],
    ["word\t#  ", "# word\t\\#"],
    ["C#", "# C#"],
  ])("%j → %j", (line, heading) => {
    expect(headingLine(line)).toBe(heading);
  });
});

describe("captureNote", () => {
  it.each<[string, "en" | "zh", { stem: string; content: string } | null]>([
    ["Buy oat milk", "en", { stem: "Buy oat milk", content: "Buy oat milk\n" }],
    ["\n\n  Buy oat milk  \n\n", "en", { stem: "Buy oat milk", content: "Buy oat milk\n" }],
    ["first\n\n\nsecond", "en", { stem: "first", content: "first\n\n\nsecond\n" }],
    ["a\r\nb", "en", { stem: "a", content: "a\r\nb\n" }],
    ["## **Plan** for `May`", "en", { stem: "Plan for May", content: "## **Plan** for `May`\n" }],
    ["Notes: draft 2/3", "en", { stem: "Notes draft 2-3", content: "Notes: draft 2/3\n" }],
    ["   \n\t\u3000 ", "en", null],
    ["", "zh", null],
    ["***", "zh", { stem: "未命名", content: "***\n" }],
  ])("%j (%s)", (text, language, expected) => {
    expect(captureNote(text, language)).toEqual(expected);
  });
});

describe("captureAsNote", () => {
  it.each<[string, string, string]>([
    ["Plan\nfirst step", "# Plan\n\nfirst step\n", "Plan"],
    ["  Plan  \r\n\r\n  first step \n\n", "# Plan\n\nfirst step\n", "Plan"],
    ["Plan\rnext", "# Plan\n\nnext\n", "Plan"],
    ["# Already a heading\nbody", "# Already a heading\n\nbody\n", "Already a heading"],
    ["## Level two\nbody", "# ## Level two\n\nbody\n", "## Level two"],
    ["word ##", "# word \\##\n", "word -##"],
    ["Only a line", "# Only a line\n", "Only a line"],
    ["---\ntags: a\n---\nTitle\nbody", "---\ntags: a\n---\n# Title\n\nbody\n", "Title"],
    ["---\ntags: a\n---\n\n\n  Title", "---\ntags: a\n---\n# Title\n", "Title"],
  ])("%j → %j named %j", (text, content, stem) => {
    expect(captureAsNote(text, "en")).toEqual({ stem, content });
  });

  it("answers nothing for a blank text and keeps a front matter block verbatim even with no body", () => {
    expect(captureAsNote(" \n ", "en")).toBeNull();
    expect(captureAsNote("---\ntags: a\n---", "zh")).toEqual({ stem: "未命名", content: "---\ntags: a\n---\n" });
  });
});
