// Every CommonMark example must come back byte for byte when saved unchanged, in every
// line-ending style and behind a byte-order mark and front matter.

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import { markdownNormalForm, openMarkdownSession, parseMarkdown, serializeMarkdown } from "../../shared/markdown/index.ts";

const require = createRequire(import.meta.url);
const examples = (require("commonmark-spec") as { tests: { markdown: string; number: number }[] }).tests;

const VARIANTS: [string, (t: string) => string][] = [
  ["as written", (t) => t],
  ["CRLF", (t) => t.replace(/\n/g, "\r\n")],
  ["lone CR", (t) => t.replace(/\n/g, "\r")],
  ["BOM and front matter", (t) => "\uFEFF---\na: 1\n---\n" + t],
];

function readExceptions(): Map<number, string> {
  const path = new URL("../../../tests/markdown/regenerate-exceptions.txt", import.meta.url);
  const map = new Map<number, string>();
  for (const line of readFileSync(path, "utf8").split("\n")) {
    const m = /^(\d+)\s+(.+)$/.exec(line.trim());
    if (m) map.set(Number(m[1]), m[2]!);
  }
  return map;
}

describe("unchanged notes round trip", () => {
  it("has all 652 examples", () => {
    expect(examples).toHaveLength(652);
  });

  for (const [name, variant] of VARIANTS) {
    it(`gives back every example ${name}`, () => {
      const failures: string[] = [];
      for (const ex of examples) {
        const text = variant(ex.markdown);
        const { session, doc } = openMarkdownSession(text);
        const first = serializeMarkdown(session, doc, { granularity: "item" });
        if (first.text !== text || first.stats.mode !== "lossless" || first.stats.changedSegments.length) {
          failures.push(`#${ex.number}: ${JSON.stringify(first.text)} (${first.stats.mode})`);
          continue;
        }
        const second = serializeMarkdown(session, doc, { granularity: "item" });
        if (second.text !== text) failures.push(`#${ex.number}: second save ${JSON.stringify(second.text)}`);
      }
      expect(failures).toEqual([]);
    });
  }

  it("parses every example and its line-feed-free variants without throwing", () => {
    for (const ex of examples) {
      for (const [, variant] of VARIANTS) expect(() => parseMarkdown(variant(ex.markdown).replace(/\r\n?/g, "\n"))).not.toThrow();
    }
  });
});

describe("regenerated notes parse back", () => {
  it("matches the list of known exceptions", () => {
    const exceptions = readExceptions();
    const unlisted: string[] = [];
    const nowPassing: number[] = [];
    let ok = 0;
    for (const ex of examples) {
      const { doc } = openMarkdownSession(ex.markdown);
      const empty = openMarkdownSession("").session;
      const saved = serializeMarkdown(empty, doc, { granularity: "item" });
      const back = openMarkdownSession(saved.text).doc;
      const passes = saved.stats.mode !== "lossy" && markdownNormalForm(back) === markdownNormalForm(doc);
      if (passes) ok++;
      if (passes && exceptions.has(ex.number)) nowPassing.push(ex.number);
      if (!passes && !exceptions.has(ex.number)) unlisted.push(`#${ex.number}: ${JSON.stringify(ex.markdown)} -> ${JSON.stringify(saved.text)}`);
    }
    console.log(`regenerate: ${ok} of ${examples.length} examples parse back`);
    if (nowPassing.length) console.log(`regenerate: listed examples that now pass, remove them: ${nowPassing.join(", ")}`);
    expect(unlisted).toEqual([]);
  });
});
