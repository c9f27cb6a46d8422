import { describe, expect, it } from "vitest";
import { bodyStart, noteHeading, noteSnippet, rewriteTitleLine } from "../../shared/notes/note-text.ts";

describe("front matter", () => {
  it("starts the body after a byte order mark and the front matter", () => {
    const text = "\uFEFF---\nk: v\n---\n# T\n";
    expect(bodyStart(text)).toBe(14);
    expect(noteHeading(text)).toBe("# T");
  });
});

describe("heading", () => {
  it.each([
    ["# Title\n\nbody", "# Title"],
    ["   # Title", "   # Title"],
    ["#\n\nbody", "#"],
    ["#Title\n", ""],
    ["## Title\n", ""],
    ["    # Title\n", ""],
    ["\t# Title\n", ""],
    ["Words\n=====\nafter", "Words\n====="],
    ["Words\r\nmore\r\n===\r\n", "Words\r\nmore\r\n==="],
    ["Words\n\n===\n", ""],
    ["Words\n- item\n===\n", ""],
    ["Words\n2. two\n===\n", "Words\n2. two\n==="],
    ["Words\n1. one\n===\n", ""],
    ["Words\n-\n", ""],
    ["a | b\n--- | ---\n===\n", ""],
    ["Words only\n", ""],
    ["- item\n===\n", ""],
    ["[ref]: http://x\n===\n", ""],
    ["\n\n# Late\n", "# Late"],
    ["---\ntags: [a]\n---\n# After front matter\n", "# After front matter"],
  ])("%j → %j", (text, heading) => {
    expect(noteHeading(text)).toBe(heading);
  });
});

describe("snippet", () => {
  const long = "x".repeat(150);
  it.each([
    ["# Heading\n\n- [ ] Buy paper\n", "Buy paper"],
    ["# Heading\n> quoted text\n", "quoted text"],
    ["# Heading\n#word stays\n", "#word stays"],
    ["# Heading\n###\n", ""],
    ["# Only a heading\n", ""],
    ["# H\n> - [x] done task\n", "done task"],
    ["# H\n1. ## Inner heading\n", "Inner heading"],
    ["# H\n  many   inner\t\tblanks  \n", "many inner blanks"],
    [`# H\n${long}\n`, `${"x".repeat(140)}…`],
    [`# H\n${"y".repeat(140)}\n`, "y".repeat(140)],
    [`# H\n${"z".repeat(139)} tail of words\n`, `${"z".repeat(139)}…`],
    ["---\ntags: x\n---\n# T\n\nFirst\n", "First"],
    ["\uFEFF# T\r\nsecond\r\n", "second"],
  ])("%j", (text, snippet) => {
    expect(noteSnippet(text)).toBe(snippet);
  });
});

describe("title line rewrite", () => {
  it.each([
    ["replaces the heading", "# Old\n\nbody\n", "# New", "# New\n\nbody\n"],
    ["replaces a setext heading by one line", "Old\n===\nafter\n", "# New", "# New\nafter\n"],
    ["removes the heading and the blank lines after it", "# Old\n\nbody\n", "", "body\n"],
    ["reduces the heading to # before another level-1 heading", "# Old\n\n# Next\n", "", "#\n\n# Next\n"],
    ["reduces the heading to # rather than make front matter", "# Old\n---\nk: v\n---\n", "", "#\n---\nk: v\n---\n"],
    ["inserts a title above the body", "body\n", "# T", "# T\n\nbody\n"],
    ["inserts into an empty text", "", "# T", "# T\n"],
    ["keeps CR LF", "body\r\nmore\r\n", "# T", "# T\r\n\r\nbody\r\nmore\r\n"],
    ["inserts after front matter", "---\nk: v\n---\nbody\n", "# T", "---\nk: v\n---\n# T\n\nbody\n"],
    ["adds a line break after front matter without a body", "---\nk: v\n---", "# T", "---\nk: v\n---\n# T\n"],
    ["leaves a text without heading alone when removing", "body\n", "", "body\n"],
  ])("%s", (_name, text, line, expected) => {
    expect(rewriteTitleLine(text, line)).toBe(expected);
  });
});
