// @vitest-environment jsdom
// HTML for copying and exporting: the allow-list, the document shell, the plain-text
// flavour, picture paths and the preview.

import { createRequire } from "node:module";
import { afterEach, describe, expect, it } from "vitest";
import {
  documentToHtml,
  markdownToHtml,
  markdownToModel,
  modelToPlainText,
  openMarkdownSession,
  renderMarkdownPreview,
  resolveNoteImagePath,
  sanitizeHtml,
  serializeModel,
  setProseStyleResolver,
  type StyleTreeElement,
} from "../../shared/markdown/index.ts";

afterEach(() => setProseStyleResolver(() => ""));

describe("sanitizeHtml", () => {
  it.each([
    ['<p>a<script>alert(1)</script>b</p>', '<p>ab</p>'],
    ['<p onclick="x()" style="color:red">t</p>', "<p>t</p>"],
    ["<div>kept <b>text</b></div>", "<p>kept <b>text</b></p>"],
    ['<a href="javascript:alert(1)">link</a>', "<p>link</p>"],
    ['<a href="example.com">e</a>', '<p><a href="https://example.com">e</a></p>'],
    ['<img src=x onerror="window.__pwned=1">', '<p><img data-qm-src="x" alt=""></p>'],
    ['<span>plain</span><span lang="zh-Hans">中</span>', '<p>plain<span lang="zh-Hans">中</span></p>'],
    ['<p dir="RTL" lang="bad lang" title="">x</p>', '<p dir="rtl">x</p>'],
    ["<strike>old</strike>", "<p><s>old</s></p>"],
    ['<svg><text>drawn</text></svg><math><mi>x</mi></math>ok', "<p>ok</p>"],
    ['<ol start="3" type="a"><li value="12345">a</li></ol>', '<ol start="3"><li>a</li></ol>'],
    ["<ul>\n  <li>a</li>\n</ul>", "<ul><li>a</li></ul>"],
    ['<td colspan="2">no table</td>', "<p>no table</p>"],
    ["<!-- note --><template><p>t</p></template>x", "<p>x</p>"],
  ])("%s", (input, expected) => {
    expect(serializeModel(sanitizeHtml(input))).toBe(expected);
  });

  it("never runs handlers of the parsed fragment", async () => {
    const w = window as unknown as { __pwned?: number };
    sanitizeHtml('<img src=x onerror="window.__pwned=1"><svg onload="window.__pwned=2">');
    await new Promise((r) => setTimeout(r, 100));
    expect(w.__pwned).toBeUndefined();
  });
});

describe("markdownToHtml", () => {
  const styled = (tree: StyleTreeElement, options: { target: string; zh: boolean }) => {
    const visit = (el: StyleTreeElement) => {
      el.setAttribute("style", `color:${options.target}`);
      Array.from(el.children).forEach(visit);
    };
    Array.from(tree.children).forEach(visit);
    return `font:${options.zh ? "zh" : "en"}`;
  };

  it("writes exactly the document shell, style last, markers left out", () => {
    setProseStyleResolver(styled);
    const { html } = markdownToHtml("- [x] done\n\n| a | b |\n|:-:|---|\n| 1 | 2 |\n\n$$\nx^2\n$$\n\n![p](./assets/p.png#w50)\n", {
      target: "paste",
      theme: "light",
    });
    const shell =
      '<!doctype html>\n<html lang="en"><head><meta charset="utf-8"><meta http-equiv="Content-Type" content="text/html; charset=utf-8"></head><body><div lang="en" style="font:en">';
    expect(html.startsWith(shell)).toBe(true);
    expect(html.endsWith("</div></body></html>")).toBe(true);
    expect(html).not.toMatch(/data-qm-(task|align|math|width)/);
    for (const tag of html.slice(shell.length).match(/<[a-z][^>]*>/g)!) {
      expect(tag).toMatch(/ style="color:paste">$/);
    }
    expect(html).toContain('<img data-qm-src="./assets/p.png#w50" alt="p" style="color:paste">');
  });

  it("replaces pictures without a URL by their alt text for export targets", () => {
    const md = "![web](https://x.test/a.png) ![local](./assets/a.png)\n";
    const { html } = markdownToHtml(md, {
      target: "pdf",
      imageSrc: (src) => {
        const path = resolveNoteImagePath("notes", src);
        return path ? `qmimg://localhost/${path}` : null;
      },
    });
    expect(html).toContain('<p>web <img src="qmimg://localhost/notes/assets/a.png" alt="local"></p>');
  });

  it.each([
    ["这是一个中文笔记，里面有 English 单词", "zh"],
    ["汉字汉字 " + "a".repeat(12), "zh"],
    ["汉字汉字 " + "a".repeat(13), "en"],
    ["plain English", "en"],
  ])("guesses the language of %j", (md, lang) => {
    expect(markdownToHtml(md, { target: "paste" }).html).toContain(`<div lang="${lang}"`);
  });
});

describe("markdownToModel", () => {
  it("renders tables, tasks, math and underline as the style pass expects", () => {
    const md = [
      "|  |  |",
      "|--|--|",
      "| **A** | 1 |",
      "| **B** | 2 |",
      "",
      "- [x] done",
      "- [ ] open",
      "",
      "<u>under</u> <u>lone and $x$",
      "",
      "$$",
      "a < b",
      "$$",
      "",
      "[r]: /x",
    ].join("\n");
    const html = serializeModel(markdownToModel(md));
    expect(html).not.toContain("<thead>");
    expect(html).toContain("<th>A</th>");
    expect(html).not.toContain("<strong>");
    expect(html).toContain("<li>☑ done</li>");
    expect(html).toContain("<u>under</u> lone and <code>$x$</code>");
    expect(html).toContain("<pre><code>$$\na &lt; b\n$$</code></pre>");
    expect(html).not.toContain("[r]");
    expect(JSON.stringify(markdownToModel("- [x] a"))).toContain('"data-qm-task":"checked"');
  });

  it("renders two lone <u> tags without any u element", () => {
    expect(serializeModel(markdownToModel("<u>a <u>b"))).toBe("<p>a b</p>");
  });

  it("keeps escapes and entities in picture alt text", () => {
    expect(serializeModel(markdownToModel("![a\\*b &amp; c](x.png)"))).toBe('<p><img data-qm-src="x.png" alt="a*b &amp; c"></p>');
  });
});

describe("the writer over the document", () => {
  const body = (md: string) => serializeModel(markdownToModel(md));

  it.each([
    // Tags a paragraph opens stay inside it: nothing after it turns bold, no item is lost.
    ["a <b>bold\n\nnext\n", "<p>a <b>bold</b></p><p>next</p>"],
    ["- a\n- <i>b\n- c\n", "<ul><li>a</li><li><i>b</i></li><li>c</li></ul>"],
    // An HTML block that leaves an element open holds the blocks up to the one closing it.
    ["<blockquote>\n\ntext\n\n</blockquote>\n\nafter\n", "<blockquote><p>text</p></blockquote><p>after</p>"],
    // Text of a tight item keeps the line feed that parts it from a following list.
    ["- a\n  - b\n", "<ul><li>a\n<ul><li>b</li></ul></li></ul>"],
    ["- a\n  ```\n  b\n  ```\n  c\n", "<ul><li>a<pre><code>b</code></pre>\nc</li></ul>"],
    ["0. zero\n1. one\n", '<ol start="0"><li>zero</li><li>one</li></ol>'],
    ["x &copy; &#0; &#x26; &#32;y\n", "<p>x © \uFFFD &amp;  y</p>"],
    // The editor holds no mark inside the same mark.
    ["*a *b* c*\n", "<p><em>a b c</em></p>"],
    // A table wider than its header shows as the table Markdown reads, with the note's references.
    ["| a |\n|---|\n| 1 | 2 |\n| [r] | 3 |\n\n[r]: http://x.test\n", '<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr><tr><td><a href="http://x.test">r</a></td></tr></tbody></table>'],
    ["# A *b*\n\n\n\ntext\n", "<h1>A <em>b</em></h1><p>text</p>"],
  ])("%j", (md, html) => {
    expect(body(md)).toBe(html);
  });

  it("writes the document the editor holds, unsaved edits included", () => {
    const { doc } = openMarkdownSession("# Plan *now*\n\nold text\n");
    const schema = doc.type.schema;
    // The title as the heading it came from while unchanged, as plain text once edited.
    expect(documentToHtml(doc, { target: "paste" }).html).toContain("<h1>Plan <em>now</em></h1>");
    const edited = doc.copy(
      doc.content
        .replaceChild(0, schema.nodes.title!.create(doc.child(0).attrs, schema.text("Plan later")))
        .replaceChild(1, schema.nodes.paragraph!.create(null, schema.text("new", [schema.marks.bold!.create()]))),
    );
    const { html, text } = documentToHtml(edited, { target: "paste" });
    expect(html).toContain("<h1>Plan later</h1><p><strong>new</strong></p>");
    expect(text).toBe("Plan later\n\nnew\n");
  });

  it("never fails on any CommonMark example and leaves no marker in the HTML", () => {
    const examples = (createRequire(import.meta.url)("commonmark-spec") as { tests: { markdown: string }[] }).tests;
    for (const ex of examples) {
      const { html } = markdownToHtml(ex.markdown, { target: "pdf", imageSrc: () => null });
      for (const tag of html.match(/<[a-z][^>]*>/g) ?? []) expect(tag).not.toMatch(/^<script|data-qm-|\son[a-z]+=/i);
    }
  });
});

describe("modelToPlainText", () => {
  it.each([
    ["- [x] done\n", "☑ done\n"],
    ["[text](https://a.test/x)\n", "text (https://a.test/x)\n"],
    ["<https://a.test/x>\n", "https://a.test/x\n"],
    ["[a.test/x](https://a.test/x) [mail](mailto:a@b.c)\n", "a.test/x mail (a@b.c)\n"],
    ["1. one\n2. two\n   - inner\n", "1. one\n2. two\n    • inner\n"],
    ["| a | b |\n|---|---|\n| 1 | 2 |\n", "a\tb\n1\t2\n"],
    ["line  \nbreak\n\n```\n  code  \n```\n", "line\nbreak\n\n  code\n"],
    ["a\n\n---\n\nb\n", "a\n\nb\n"],
  ])("%j", (md, text) => {
    expect(modelToPlainText(markdownToModel(md))).toBe(text);
  });
});

describe("resolveNoteImagePath", () => {
  it.each([
    ["notes", "./assets/a.png", "notes/assets/a.png"],
    ["notes/sub", "../assets/a%20b.png?x#w50", "notes/assets/a b.png"],
    ["", "assets/100%.png", "assets/100%.png"],
    ["notes", "../../escape.png", null],
    ["notes", "/etc/passwd", null],
    ["notes", "https://x.test/a.png", null],
    ["notes", "a\\b.png", null],
    ["notes", "#w50", null],
    ["notes", "e\u0301.png", "notes/\u00e9.png"],
  ])("%j + %j", (base, src, expected) => {
    expect(resolveNoteImagePath(base, src)).toBe(expected);
  });
});

describe("renderMarkdownPreview", () => {
  it("answers a detached kd-prose div in the editor's own HTML, a fresh copy each time", () => {
    const md = "---\na: 1\n---\n# Head\n\n- [ ] task\n\n```\n```\n";
    const a = renderMarkdownPreview(md);
    const b = renderMarkdownPreview(md);
    expect(a).not.toBe(b);
    expect(a.isConnected).toBe(false);
    expect(a.className).toBe("kd-prose");
    expect(a.textContent).not.toContain("a: 1");
    expect(a.querySelector("h1")?.textContent).toBe("Head");
    expect(a.querySelector("pre > code > br.ProseMirror-trailingBreak")).not.toBeNull();
    const box = a.querySelector('input[type="checkbox"]');
    expect(box?.getAttribute("tabindex")).toBe("-1");
    expect(box?.getAttribute("aria-hidden")).toBe("true");
  });
});
