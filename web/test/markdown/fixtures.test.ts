// Hand-made notes for what the CommonMark examples lack: CJK text, front matter, a long
// note with many kinds of blocks, and prose as people write it (a blog post, minutes,
// field notes: hand-padded tables, footnotes, HTML comments, lists without blank lines).

import { describe, expect, it } from "vitest";
import { markdownNormalForm, openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";
import { FIXTURE_NAMES, fixture } from "./fixture-files.ts";
import { edit, replaceText } from "./harness.ts";

describe.each(FIXTURE_NAMES)("%s", (name) => {
  const text = fixture(name);

  it("comes back byte for byte, also with CRLF endings", () => {
    for (const t of [text, text.replace(/\n/g, "\r\n")]) {
      const { session, doc } = openMarkdownSession(t);
      const r = serializeMarkdown(session, doc, { granularity: "item" });
      expect(r.stats.mode).toBe("lossless");
      expect(r.text).toBe(t);
    }
  });

  it("regenerates to a text that reads back as the same document", () => {
    const { doc } = openMarkdownSession(text);
    const r = serializeMarkdown(openMarkdownSession("").session, doc, { granularity: "item" });
    expect(r.stats.mode).not.toBe("lossy");
    expect(markdownNormalForm(openMarkdownSession(r.text).doc)).toBe(markdownNormalForm(doc));
  });
});

describe("edits in fixtures", () => {
  it("changes only the edited CJK paragraph", () => {
    const text = fixture("cjk.md");
    const r = edit(text, replaceText("弱小和无知", "软弱和无知"));
    expect(r.text).toBe(text.replace("弱小和无知", "软弱和无知"));
  });

  it("keeps the front matter and the blank lines after it", () => {
    const text = fixture("front-matter.md");
    const r = edit(text, replaceText("two blank lines", "two blank lines, edited"));
    expect(r.text).toBe(text.replace("two blank lines.", "two blank lines, edited."));
  });

  it("changes one line of a long note and nothing else", () => {
    const text = fixture("long.md");
    const r = edit(text, replaceText("item 202", "item 202 changed"));
    expect(r.stats.mode).toBe("lossless");
    expect(r.stats.spliced).toBe(1);
    expect(r.text).toBe(text.replace("- item 202\n", "- item 202 changed\n"));
  });
});
