// The main page in an ordinary browser, on the simulated workspace.
import { expect, test } from "@playwright/test";
import { backendReady, callBackend } from "./support.ts";

test("the demo library is kept in local storage and listed without hidden files", async ({ page }) => {
  await page.goto("/index.html");
  await backendReady(page);
  await expect(page.locator("#root > div.qm-app")).toBeAttached();
  await expect(page.locator("div.qm-app")).not.toHaveAttribute("data-native");
  const listing = await callBackend(page, "treeList");
  const notes = (listing.ok as { notes: { path: string }[] }).notes.map((note) => note.path);
  expect(notes).toContain("Projects/Quillmere/Launch notes.md");
  expect(notes.filter((path) => /\.DS_Store|\.quillmere/.test(path))).toEqual([]);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("quillmere:mock:v1") ?? "null"));
  expect(stored.v).toBe(1);
  expect(Object.keys(stored.files)).toContain(".DS_Store");
  expect(Object.keys(stored.files)).toContain("写作/少即是多.md");
});

test("saves are guarded by stamps", async ({ page }) => {
  await page.goto("/index.html?fixture=demo");
  await backendReady(page);
  const path = "Letter to future me.md";
  const { ok: note } = await callBackend(page, "noteRead", { path }) as { ok: { content: string; stamp: string } };
  const mtimeOf = async () => ((await callBackend(page, "treeList")).ok as { notes: { path: string; mtime: number }[] })
    .notes.find((entry) => entry.path === path)!.mtime;
  const before = await mtimeOf();
  expect(await callBackend(page, "noteSave", { path, content: "mine", expectedStamp: "cbf29ce484222325" })).toEqual({
    ok: { status: "conflict", current: { content: note.content, stamp: note.stamp } },
  });
  await page.waitForFunction((start) => Date.now() > start, before);
  expect(await callBackend(page, "noteSave", { path, content: note.content, expectedStamp: note.stamp })).toEqual({
    ok: { status: "ok", stamp: note.stamp },
  });
  expect(await mtimeOf()).toBe(before);
});

test("prose styles resolve in the built page, whose CSS is minified", async ({ page }) => {
  await page.goto("/index.html?fixture=demo");
  await backendReady(page);
  const result = await page.evaluate(() => {
    const root = document.createElement("div");
    root.innerHTML = '<p>中文</p><p lang="en">English</p><ul data-qm-task=""><li><p>a</p><ul data-qm-task=""><li><p>b</p></li></ul></li></ul>';
    const resolve = (window as unknown as { __quillmere: { resolveProseStyles: Function } }).__quillmere.resolveProseStyles;
    const wrapper = resolve(root, { theme: "light", target: "paste", zh: true });
    return { wrapper, html: root.innerHTML };
  });
  expect(result.wrapper).toContain("line-height: 26px");
  expect(result.html).toMatch(/<p style="[^"]*line-height: 26px[^"]*">中文/);
  expect(result.html).toMatch(/<p lang="en" style="[^"]*line-height: 22px[^"]*">English/);
  expect(result.html).toMatch(/<li style="[^"]*"><p style="[^"]*">a<\/p><ul data-qm-task="" style="list-style: none; padding-left: 24px/);
});

test("the page starts and the workspace runs in memory without usable local storage", async ({ page }) => {
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(() => {
    Object.defineProperty(window, "localStorage", {
      get() {
        throw new DOMException("storage is blocked", "SecurityError");
      },
    });
  });
  await page.goto("/index.html");
  await backendReady(page);
  await expect(page.locator("div.qm-app")).toBeAttached();
  expect(await callBackend(page, "noteCreate", { dir: "", stem: "kept", content: "in memory" })).toEqual({
    ok: { path: "kept.md", stamp: expect.any(String) },
  });
  expect(await callBackend(page, "noteRead", { path: "kept.md" })).toMatchObject({ ok: { content: "in memory" } });
  expect(errors).toEqual([]);
});

type HtmlModule = typeof import("../../shared/markdown/html.ts");
type WithHtml = { __quillmere: { markdownHtml(): Promise<HtmlModule> } };

test.describe("HTML from notes in the built page", () => {
  test.beforeEach(async ({ page }) => {
    await page.goto("/index.html?fixture=demo");
    await backendReady(page);
  });

  test("sanitising never runs a script of the input", async ({ page }) => {
    const start = await page.evaluate(async () => {
      const html = await (window as unknown as WithHtml).__quillmere.markdownHtml();
      html.sanitizeHtml('<img src=x onerror="window.__pwned=1"><svg onload="window.__pwned=2"></svg>');
      return performance.now();
    });
    await page.waitForFunction((since) => performance.now() - since >= 100, start);
    expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  test("the preview is a detached prose element and copies carry the prose styles", async ({ page }) => {
    const result = await page.evaluate(async () => {
      const html = await (window as unknown as WithHtml).__quillmere.markdownHtml();
      const preview = html.renderMarkdownPreview("# Title\n\n**bold** text");
      return {
        tag: preview.tagName,
        prose: preview.classList.contains("kd-prose"),
        connected: preview.isConnected,
        text: preview.textContent,
        copy: html.markdownToHtml("**bold** text", { target: "paste" }).html,
      };
    });
    expect(result).toMatchObject({ tag: "DIV", prose: true, connected: false });
    expect(result.text).toContain("bold text");
    expect(result.copy).toMatch(/<strong style="[^"]*font-weight: 600/);
  });
});
