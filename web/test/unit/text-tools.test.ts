import { EditorState } from "@tiptap/pm/state";
import { describe, expect, it } from "vitest";
import { openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";
import {
  addCounts, countNode, countRange, countWords, parseWordTarget, readingSeconds, ZERO_COUNTS,
} from "../../shared/text/count.ts";
import { tidySpacing } from "../../shared/text/tidy.ts";

describe("countWords", () => {
  it.each<[string, number, number, number, number, number]>([
    // text, words, cjk, latin, emoji, chars
    ["Hello 世界", 3, 2, 1, 0, 7],
    ["", 0, 0, 0, 0, 0],
    ["   \n\t", 0, 0, 0, 0, 0],
    ["see https://example.com/a/b?x=1. then", 3, 0, 3, 0, 35],
    ["(http://x.com/a(b))", 1, 0, 1, 0, 19],
    ["mail: a.b+c@mail.example.org!", 2, 0, 2, 0, 28],
    ["www.", 1, 0, 1, 0, 4],
    ["https://", 1, 0, 1, 0, 8],
    ["访问https://x.com/路径", 5, 4, 1, 0, 18],
    ["don't state-of-the-art", 2, 0, 2, 0, 21],
    ["it’s ‑x a_b v1.2", 4, 0, 4, 0, 13],
    ["1,000 12:30 3/4", 3, 0, 3, 0, 13],
    ["a, b", 2, 0, 2, 0, 3],
    ["café naïve", 2, 0, 2, 0, 9],
    ["👨‍👩‍👧‍👦", 1, 0, 0, 1, 1],
    ["🇨🇳🇺🇸", 2, 0, 0, 2, 2],
    ["🇨", 0, 0, 0, 0, 1],
    ["#\uFE0F\u20E3 and 1\u20E3", 3, 0, 1, 2, 5],
    ["# *", 0, 0, 0, 0, 2],
    ["👍🏽 ©\uFE0F ©", 2, 0, 0, 2, 3],
    ["ｶﾀｶﾅー 한국어 ひらがな", 12, 12, 0, 0, 12],
    ["\u200B\u200D\uFE0F\u0301", 0, 0, 0, 0, 0],
    ["Привет мир Ελλάδα", 3, 0, 3, 0, 15],
  ])("%j", (text, words, cjk, latin, emoji, chars) => {
    expect(countWords(text)).toEqual({ words, cjk, latin, emoji, chars });
  });

  it("answers the shared zero record for empty text, and adding it changes nothing", () => {
    expect(countWords("  ")).toBe(ZERO_COUNTS);
    const counts = countWords("one two");
    expect(addCounts(counts, ZERO_COUNTS)).toBe(counts);
    expect(addCounts(ZERO_COUNTS, counts)).toBe(counts);
    expect(addCounts(counts, counts)).toEqual({ words: 4, cjk: 0, latin: 4, emoji: 0, chars: 12 });
  });

  it("accepts lone surrogates and control characters", () => {
    expect(countWords("\uD800a\uDC00\u0000")).toEqual({ words: 1, cjk: 0, latin: 1, emoji: 0, chars: 3 });
  });
});

describe("counting a document", () => {
  const docOf = (text: string) => openMarkdownSession(text).doc;

  it.each<[string, string, number]>([
    ["the title line is not counted", "# Title words here\n\nbody text", 2],
    ["a code block counts its text", "```\nlet x = 1\n```\n", 3],
    ["a raw html block counts its text without tags", "<div>\n<b>bold</b> words <!-- not this -->\n<script>no()</script>\n</div>\n", 2],
    ["inline html and entities", "a <span>b</span>&amp;c<br>d", 4],
    ["math and reference definitions count nothing", "$$\nx = y\n$$\n\n[ref]: http://x.com\n\nword", 1],
    ["a picture counts as a space", "one![alt](x.png)two", 2],
    ["cells of a table", "| 中文 | b |\n| --- | --- |\n| `c d` | e\\|f |\n", 7],
    ["a table kept as source counts the cells markdown-it reads, html stripped", "| a | b |\n| --- | --- |\n| <span>c</span> d | e<br>f | extra |\n", 5],
  ])("%s", (_name, text, words) => {
    expect(countNode(docOf(text)).words).toBe(words);
  });

  it("caches per node, so an edit recounts only the changed block", () => {
    const doc = docOf("first block here\n\nsecond block");
    const before = countNode(doc.child(2));
    const state = EditorState.create({ doc });
    const after = state.apply(state.tr.insertText(" more", doc.child(0).nodeSize + doc.child(1).nodeSize - 1)).doc;
    expect(after.child(2)).toBe(doc.child(2));
    expect(countNode(after.child(2))).toBe(before);
    expect(countNode(after).words).toBe(6);
  });

  it("counts a long note's next versions from the last one as a fresh count would", () => {
    // Past the length from which a version is counted from the one before it.
    const blocks = Array.from({ length: 400 }, (_, i) => (i % 9 === 0 ? `- item ${i} 中文\n- two` : `block ${i} words here 😀`));
    let state = EditorState.create({ doc: docOf(`# Title\n\n${blocks.join("\n\n")}\n`) });
    const fresh = (doc: typeof state.doc) => {
      let counts = ZERO_COUNTS;
      doc.forEach((child) => {
        counts = addCounts(counts, child.type.name === "title" ? ZERO_COUNTS : countWords(child.textBetween(0, child.content.size, " ", " ")));
      });
      return counts;
    };
    expect(countNode(state.doc)).toEqual(fresh(state.doc));
    const blockStart = (index: number) => {
      let pos = 0;
      for (let i = 0; i < index; i++) pos += state.doc.child(i).nodeSize;
      return pos;
    };
    const edits: ((tr: typeof state.tr) => unknown)[] = [
      (tr) => tr.insertText(" more words", blockStart(200) + 3),
      (tr) => tr.delete(blockStart(10), blockStart(40)),
      (tr) => tr.split(blockStart(100) + 4),
      (tr) => tr.insertText("x", blockStart(state.doc.childCount - 1) + 2),
      (tr) => tr.delete(blockStart(1), blockStart(state.doc.childCount - 3)),
    ];
    for (const edit of edits) {
      const tr = state.tr;
      edit(tr);
      state = state.apply(tr);
      expect(countNode(state.doc)).toEqual(fresh(state.doc));
    }
  });

  it("counts the covered part of partly selected blocks and skips the title", () => {
    const doc = docOf("# Title\n\nalpha beta gamma\n\n- one two\n");
    const title = doc.child(0);
    const start = title.nodeSize + 1;
    expect(countRange(doc, 0, doc.content.size)).toBe(countNode(doc));
    expect(countRange(doc, 0, start + 5).words).toBe(1);
    expect(countRange(doc, start + 6, doc.content.size).words).toBe(4);
    expect(countRange(doc, start + 6, start + 8)).toEqual(countWords("be"));
  });
});

describe("readingSeconds", () => {
  it.each([[0, 0], [-3, 0], [1, 10], [40, 10], [41, 20], [400, 100]])("%i words → %i s", (words, seconds) => {
    expect(readingSeconds(words)).toBe(seconds);
  });
});

describe("parseWordTarget", () => {
  it.each<[string, number | null | "invalid"]>([
    ["１，０００", 1000],
    ["1_000 000", 1000000],
    [" 500 ", 500],
    ["10000000", 10000000],
    ["", null],
    ["  ，_ ", null],
    ["0", "invalid"],
    ["10000001", "invalid"],
    ["12a", "invalid"],
    ["-5", "invalid"],
    ["1.5", "invalid"],
    ["٣", "invalid"],
  ])("%j → %j", (text, result) => {
    expect(parseWordTarget(text)).toBe(result);
  });
});

describe("tidySpacing", () => {
  const tidy = (text: string, range?: (doc: ReturnType<typeof openMarkdownSession>["doc"]) => { from: number; to: number }) => {
    const { session, doc } = openMarkdownSession(text);
    const state = EditorState.create({ doc });
    const tr = tidySpacing(state, range?.(doc));
    return tr === null ? null : serializeMarkdown(session, state.apply(tr).doc).text;
  };

  it.each<[string, string | null]>([
    ["中文English", "中文 English"],
    ["中文   English", "中文 English"],
    ["中文 English", null],
    ["中文`code`", "中文 `code`"],
    ["`a中文b`", null],
    ["价格50%优惠", "价格 50% 优惠"],
    ["50‰之", "50‰ 之"],
    ["你好,世界!", "你好，世界！"],
    ["你好...", null],
    ["完成.", "完成。"],
    ["版本1.5", "版本 1.5"],
    ["(中文)", "（中文）"],
    ["a (abc) b", null],
    ["()", null],
    ["他说\"中文\"很好", "他说“中文”很好"],
    ["好 ，", "好，"],
    ["“引号” 中文", "“引号”中文"],
    ["访问 https://x.com/a,b 的", null],
    ["写信到a@b.com吧", "写信到 a@b.com 吧"],
    // Only the space is new: the link keeps the form it was written in.
    ["中文[https://x.com](https://x.com)", "中文 [https://x.com](https://x.com)"],
    ["**粗体** English", null],
    ["# 标题Title", "# 标题 Title"],
    ["```\n中文English\n```", null],
    ["| 中文English |\n| --- |\n", null],
    ["English only, fine.", null],
  ])("%j → %j", (text, result) => {
    expect(tidy(text)).toBe(result);
  });

  it("keeps edits outside the range out", () => {
    const text = "中文English\n\n更多More";
    expect(tidy(text, (doc) => ({ from: doc.child(0).nodeSize + doc.child(1).nodeSize, to: doc.content.size })))
      .toBe("中文English\n\n更多 More");
  });

  it("closes the change as its own undo step", () => {
    const { doc } = openMarkdownSession("中文English");
    const tr = tidySpacing(EditorState.create({ doc }))!;
    expect(tr.getMeta("appendedTransaction")).toBeUndefined();
    expect(Object.keys((tr as unknown as { meta: Record<string, unknown> }).meta).some((key) => key.startsWith("closeHistory"))).toBe(true);
  });

  it("keeps the marks of replaced characters and the shared marks of inserted spaces", () => {
    const { doc } = openMarkdownSession("**中文English,**");
    const state = EditorState.create({ doc });
    const next = state.apply(tidySpacing(state)!).doc;
    const paragraph = next.child(1);
    expect(paragraph.childCount).toBe(1);
    expect(paragraph.textContent).toBe("中文 English,");
    expect(paragraph.child(0).marks.map((mark) => mark.type.name)).toEqual(["bold"]);
  });
});
