// One row per decision where the round trip had to do better than the letter of its
// rules, each with the note that shows why.

import { describe, expect, it } from "vitest";
import {
  markdownSchemaOf,
  openMarkdownSession,
  parseMarkdown,
  readHints,
  serializeMarkdown,
} from "../../shared/markdown/index.ts";
import { matchKeys } from "../../shared/markdown/match-keys.ts";
import { childPos, edit, replaceText } from "./harness.ts";

const schema = markdownSchemaOf();

function regenerate(text: string): string {
  const { doc } = openMarkdownSession(text);
  return serializeMarkdown(openMarkdownSession("").session, doc, { granularity: "item" }).text;
}

function saveUnchanged(text: string) {
  const { session, doc } = openMarkdownSession(text);
  return serializeMarkdown(session, doc, { granularity: "item" });
}

const FAULTS: [string, () => void][] = [
  [
    "1. an unwritten empty title belongs to no group, so nothing is regenerated on an unchanged save",
    () => {
      const r = saveUnchanged("Just a paragraph.\n\n- and a list\n");
      expect(r.stats.changedSegments).toEqual([]);
      expect(r.stats.generated).toBe(0);
    },
  ],
  [
    "2. an empty level-1 heading from the file stays; a title the user emptied stays unwritten",
    () => {
      expect(saveUnchanged("#\n\nText\n").text).toBe("#\n\nText\n");
      expect(regenerate("#\n\nText\n")).toBe("#\n\nText\n");
      const r = edit("# Foo\n\nText\n", replaceText("Foo", ""));
      expect(r.text).toBe("Text\n");
    },
  ],
  [
    "3. a hard break at the end of a paragraph is not a difference",
    () => {
      const r = edit("# T\n\npara\n", (s) => s.tr.insert(childPos(s.doc, 2) - 1, schema.nodes.hardBreak!.create()));
      expect(r.stats.mode).toBe("lossless");
      expect(r.text).toBe("# T\n\npara\n");
    },
  ],
  [
    "4. an escaped box is not a task, and a bullet item starting with '[ ] ' can be written",
    () => {
      expect(parseMarkdown("- \\[ ] a\n").doc.firstChild!.type.name).toBe("bulletList");
      const r = edit("- x\n", replaceText("x", "[ ] a"));
      expect(r.stats.mode).toBe("lossless");
      expect(openMarkdownSession(r.text).doc.child(1).type.name).toBe("bulletList");
    },
  ],
  [
    "5. a picture's alt is built from all its text, escapes included",
    () => {
      const img = parseMarkdown("![a\\*b](x.png)").doc.firstChild!.firstChild!;
      expect(img.attrs.alt).toBe("a*b");
      expect(regenerate("![a\\*b](x.png)\n")).toBe("![a*b](x.png)\n");
    },
  ],
  [
    "6. new items of a list numbered '1.' '1.' '1.' get the same number and only the delimiter is kept",
    () => {
      const r = edit("1) a\n1) b\n1) c\n", (s) => {
        const list = s.doc.child(1);
        const end = childPos(s.doc, 1) + list.nodeSize - 1;
        return s.tr.insert(end, schema.nodes.listItem!.create(null, schema.nodes.paragraph!.create(null, schema.text("d"))));
      });
      expect(r.text).toBe("1) a\n1) b\n1) c\n1) d\n");
    },
  ],
  [
    "7. generated text of every kind uses the note's line endings",
    () => {
      const r = edit("x\r\n\r\n- a\r\n", (s) => s.tr.replaceWith(childPos(s.doc, 2), childPos(s.doc, 2) + s.doc.child(2).nodeSize,
        parseMarkdown("> q\n>\n> - one\n>   two\n").doc.firstChild!));
      expect(r.text).toBe("x\r\n\r\n> q\r\n>\r\n> - one\r\n>   two\r\n");
    },
  ],
  [
    "8. raw inline sources with line feeds keep the block prefixes; code text is never escaped",
    () => {
      expect(regenerate("> a <span\n> title=x>b</span>\n")).toBe("> a <span\n> title=x>b</span>\n");
      const r = edit("`a*b` text\n", replaceText("text", "changed"));
      expect(r.text).toBe("`a*b` changed\n");
    },
  ],
  [
    "9. a list item that starts with a fence writes nothing for the empty paragraph in front",
    () => {
      expect(regenerate("- ```js\n  x\n  ```\n")).toBe("- ```js\n  x\n  ```\n");
    },
  ],
  [
    "10. display math does not interrupt a paragraph",
    () => {
      const doc = parseMarkdown("text\n$$\nx\n$$\n").doc;
      expect(doc.childCount).toBe(1);
      expect(doc.firstChild!.type.name).toBe("paragraph");
    },
  ],
  [
    "11. the common-subsequence table, escape minimisation and the session caches are bounded",
    () => {
      const old = Array.from({ length: 3000 }, (_, i) => `k${i}`);
      const neu = ["new", ...old.slice(0, 1500).reverse(), "x", ...old.slice(1500)].concat("y");
      const pairs = matchKeys(old, neu);
      for (let i = 1; i < pairs.length; i++) {
        expect(pairs[i]![0]).toBeGreaterThan(pairs[i - 1]![0]);
        expect(pairs[i]![1]).toBeGreaterThan(pairs[i - 1]![1]);
      }
      for (const [o, n] of pairs) expect(old[o]).toBe(neu[n]);
      expect(pairs.length).toBeGreaterThanOrEqual(1500);

      const stars = Array.from({ length: 80 }, (_, i) => `*${i}`).join(" ");
      const r = edit("x\n", replaceText("x", stars));
      expect(r.stats.mode).toBe("lossless");
      expect(openMarkdownSession(r.text).doc.child(1).textContent).toBe(stars);

      const big = "word ".repeat(60_000);
      const { session, doc } = openMarkdownSession("start\n");
      let current = doc;
      for (let i = 0; i < 10; i++) {
        const para = schema.nodes.paragraph!.create(null, schema.text(`${i} ${big}`));
        current = current.copy(current.content.replaceChild(1, para));
        serializeMarkdown(session, current);
      }
      expect(session.cacheBytes).toBeLessThanOrEqual(5 * 1024 * 1024);
    },
  ],
  [
    "12. pasted hints are type-checked, and unusual tokens never stop a parse",
    () => {
      const el = (v: string) => ({ getAttribute: () => v });
      expect(readHints(el("{not json"))).toEqual({});
      expect(readHints(el('{"markup": 3, "tight": "yes", "num": "07", "evil": "x"}'))).toEqual({ num: "07" });
      expect(readHints(el("[1,2]"))).toEqual({});
      expect(() => parseMarkdown("| a |\n|---|\n| b |\n\n<!-- c -->\n\nx &amp; \\* <i>y</i>\nz")).not.toThrow();
    },
  ],
  [
    "13. a code span of spaces only keeps its spelling",
    () => {
      expect(regenerate("a ` ` b\n")).toBe("a ` ` b\n");
      expect(regenerate("a `` ` `` b\n")).toBe("a `` ` `` b\n");
    },
  ],
  [
    "emphasis nested in emphasis of the same kind stays one run, so an edit keeps the outer run's end",
    () => {
      const para = parseMarkdown("*a *b* c* and **d **e** f**\n").doc.firstChild!;
      const runs: [string, string[]][] = [];
      para.forEach((n) => runs.push([n.text!, n.marks.map((m) => m.type.name)]));
      expect(runs).toEqual([["a b c", ["italic"]], [" and ", []], ["d e f", ["bold"]]]);
      expect(edit("*a *b* c* x\n", replaceText("x", "y")).text).toBe("*a *b* c* y\n");
    },
  ],
  [
    "a picture's alt keeps entities and inline math, and is escaped where it would read back as markup",
    () => {
      const altOf = (text: string) => parseMarkdown(text).doc.firstChild!.firstChild!.attrs.alt;
      expect(altOf("![&amp; $x$ y](a.png)")).toBe("& $x$ y");
      for (const [text, written] of [
        ["![[[foo](u1)](u2)](u3)\n", "![\\[foo\\](u2)](u3)\n"],
        ["![a \\[b\\] \\`c\\`](x.png)\n", "![a [b] \\`c`](x.png)\n"],
        ["![&amp; $x$ y](a.png)\n", "![& $x$ y](a.png)\n"],
        ["![a*b](x.png)\n", "![a*b](x.png)\n"],
      ]) {
        const { doc } = openMarkdownSession(text!);
        const saved = serializeMarkdown(openMarkdownSession("").session, doc, { granularity: "item" });
        expect(saved.text).toBe(written);
        expect(saved.stats.mode).toBe("lossless");
      }
    },
  ],
  [
    "an empty link is kept as its source instead of being dropped",
    () => {
      expect(saveUnchanged("[](./target.md)\n").text).toBe("[](./target.md)\n");
      expect(regenerate("see [](x) here\n")).toBe("see [](x) here\n");
    },
  ],
  [
    "two blocks still side by side keep their own gap, not one remembered for the same pair elsewhere",
    () => {
      for (const text of ["A\n\nB\n\nA\n \nB\n\nC\n", "A\n\nB\n\nA\n\t\nB\n\nC\n"]) {
        expect(saveUnchanged(text).text).toBe(text);
        expect(edit(text, replaceText("C", "D")).text).toBe(text.replace("C", "D"));
      }
    },
  ],
  [
    "a block put before a note's first block is no neighbour of old: the first block's empty gap does not glue them, and the untouched blocks after it are not written afresh",
    () => {
      const php = "<?php\n\n  echo '>';\n\n?>\nokay\n";
      const comment = "<!-- a\n\nb\n\n-->\nokay\n";
      const fence = "```\na\n\nb\n```\nokay\n";
      // [note, index of the new paragraph "x" among the top-level nodes (title included), saved]
      const cases: [string, number, string][] = [
        [php, 1, "x\n\n" + php],
        [comment, 1, "x\n\n" + comment],
        [fence, 1, "x\n\n" + fence],
        [php, 2, php.replace("\nokay", "\n\nx\n\nokay")],
        [comment, 2, comment.replace("\nokay", "\n\nx\n\nokay")],
      ];
      for (const [text, at, saved] of cases) {
        const r = edit(text, (s) => s.tr.insert(childPos(s.doc, at), schema.nodes.paragraph!.create(null, schema.text("x"))));
        expect(r.text).toBe(saved);
        expect(r.stats.changedSegments).toEqual([at - 1]);
      }
    },
  ],
];

describe("faults mended", () => {
  it.each(FAULTS)("%s", (_name, check) => check());
});
