// Find in note in the main window on the simulated workspace.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, pauseClock, seedLibrary } from "./support.ts";

const T0 = new Date("2025-03-01T09:00:00Z");

async function start(page: Page, content: string): Promise<void> {
  await seedLibrary(page, { "Note.md": { content, mtime: T0.getTime() - 60_000 } }, ["Inbox"], null);
  await page.clock.install({ time: T0 });
  await page.goto("/index.html");
  await backendReady(page);
  await expect(page.locator(".qm-editor__doc")).toBeVisible();
  await pauseClock(page);
}

const field = (page: Page) => page.locator(".qm-find__input");
const counter = (page: Page) => page.locator(".qm-find__count");
const hits = (page: Page) => page.locator(".qm-editor__doc .qm-find-hit");
const current = (page: Page) => page.locator(".qm-editor__doc .qm-find-hit--current");

/** Opens the bar with Ctrl+F and searches for `query`. */
async function find(page: Page, query: string): Promise<void> {
  await page.keyboard.press("Control+f");
  await expect(field(page)).toBeFocused();
  await field(page).fill(query);
}

/** Puts the caret right after `text` in the note. */
async function caretAfter(page: Page, text: string): Promise<void> {
  await page.locator(".qm-editor__doc").click();
  await page.evaluate((needle) => {
    const root = document.querySelector(".qm-editor__doc")!;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent!.indexOf(needle);
      if (at < 0) continue;
      window.getSelection()!.collapse(node, at + needle.length);
      return;
    }
    throw new Error(`no text ${needle}`);
  }, text);
  await page.clock.runFor(32);
}

test("case, full width and accents fold as everywhere else; the plain letters are not an accent's match", async ({ page }) => {
  await start(page, "# Note\n\nCAFÉ and Café and cafe\u0301 but cafe\n\nabc\n");
  await find(page, "café");
  await expect(counter(page)).toHaveText("1 / 3");
  await expect(hits(page)).toHaveText(["CAFÉ", "Café", "cafe\u0301"]);
  await field(page).fill("ＡＢＣ");
  await expect(counter(page)).toHaveText("1 / 1");
  await expect(current(page)).toHaveText("abc");
  await field(page).fill("nothing like it");
  await expect(counter(page)).toHaveText("0 / 0");
  await expect(page.locator(".qm-find button[aria-label=Next]")).toBeDisabled();
  await field(page).fill("");
  await expect(counter(page)).toHaveText("");
  await expect(hits(page)).toHaveCount(0);
});

test("with the caret mid-note the first hit after it is current, and typing keeps that occurrence current", async ({ page }) => {
  await start(page, "# Note\n\nword one\n\nmiddle\n\nword two\n\nword three\n");
  await caretAfter(page, "middle");
  await find(page, "word");
  await expect(counter(page)).toHaveText("2 / 3");
  await expect(current(page)).toHaveText("word");
  await expect(current(page).locator("xpath=..")).toContainText("word two");
  await caretAfter(page, "middle");
  await page.keyboard.type(" word");
  await expect(counter(page)).toHaveText("3 / 4");
  await expect(current(page).locator("xpath=..")).toContainText("word two");
  await page.keyboard.press("Control+g");
  await expect(counter(page)).toHaveText("4 / 4");
  await page.keyboard.press("Control+Shift+g");
  await page.keyboard.press("Control+Shift+g");
  await expect(counter(page)).toHaveText("2 / 4");
});

test("a picture whose description holds the query is highlighted whole; Escape selects it", async ({ page }) => {
  await start(page, "# Note\n\nbefore ![a red kite](kite.png) after\n");
  await find(page, "kite");
  await expect(counter(page)).toHaveText("1 / 1");
  // The highlight sits on the picture's whole view, which holds the picture or, as here
  // where kite.png is missing, its Markdown.
  await expect(page.locator(".qm-editor__doc .qm-image-view.qm-find-hit--current:has([data-image], img)")).toHaveCount(1);
  await page.keyboard.press("Escape");
  await expect(page.locator(".qm-find")).toHaveCount(0);
  await expect(hits(page)).toHaveCount(0);
  await expect(page.locator(".qm-editor__doc .ProseMirror-selectednode")).toHaveCount(1);
});

test("a word twice in an HTML block counts two with one highlight", async ({ page }) => {
  await start(page, "# Note\n\n<div>\nlark and lark\n</div>\n\ntext\n");
  await find(page, "lark");
  await expect(counter(page)).toHaveText("1 / 2");
  await expect(hits(page)).toHaveCount(1);
  await page.keyboard.press("Enter");
  await expect(counter(page)).toHaveText("2 / 2");
});

test("Ctrl+G with the bar closed opens it with the last query; closing removes every highlight", async ({ page }) => {
  await start(page, "# Note\n\nowl owl owl\n");
  await find(page, "owl");
  await expect(hits(page)).toHaveCount(3);
  await page.locator(".qm-find button[aria-label=Close]").click();
  await expect(page.locator(".qm-find")).toHaveCount(0);
  await expect(hits(page)).toHaveCount(0);
  await page.locator(".qm-editor__doc").click();
  await page.keyboard.press("Control+g");
  await expect(field(page)).toHaveValue("owl");
  await expect(counter(page)).toHaveText(/ \/ 3$/);
  // The title bar's Find button is pressed while the bar is open, and a click only hides it.
  const button = page.locator(".qm-main__tools button[aria-label=Find]");
  await expect(button).toHaveAttribute("aria-pressed", "true");
  await button.click();
  await expect(page.locator(".qm-find")).toHaveCount(0);
  await expect(hits(page)).toHaveCount(0);
  await expect(button).toHaveAttribute("aria-pressed", "false");
});

test("a selection starts the search with its first line; Escape leaves the current hit selected", async ({ page }) => {
  await start(page, "# Note\n\nfirst pelican\n\nsecond pelican\n");
  await caretAfter(page, "first ");
  await page.keyboard.press("Shift+ArrowDown");
  await page.keyboard.press("Control+f");
  await expect(field(page)).toHaveValue("pelican");
  await page.keyboard.press("Escape");
  await page.clock.runFor(32);
  expect(await page.evaluate(() => window.getSelection()?.toString())).toBe("pelican");
});

test("while a composition runs in the field nothing is searched until it ends", async ({ page }) => {
  await start(page, "# Note\n\n日本語 and 日本\n");
  await find(page, "x");
  await expect(counter(page)).toHaveText("0 / 0");
  await field(page).fill("");
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Input.imeSetComposition", { text: "に", selectionStart: 1, selectionEnd: 1 });
  await cdp.send("Input.imeSetComposition", { text: "日本", selectionStart: 2, selectionEnd: 2 });
  await expect(field(page)).toHaveValue("日本");
  // The field shows the composing text, but the note was not searched for it.
  await expect(counter(page)).toHaveText("0 / 0");
  await expect(hits(page)).toHaveCount(0);
  await cdp.send("Input.insertText", { text: "日本" });
  await expect(counter(page)).toHaveText("1 / 2");
});
