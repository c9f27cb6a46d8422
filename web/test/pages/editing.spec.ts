// The note editor's own behaviour in the main window on the simulated library: links,
// Escape, pasted Markdown text and the title line, read back from the saved file.
import { expect, test, type Page } from "@playwright/test";
import { backendReady } from "./support.ts";

interface Hooks {
  navigation(): { notePath: string | null };
  openNote(path: string): void;
  flushAutosaves(): Promise<void>;
  simulateExternalWrite(path: string, content: string): void;
  backend: { noteRead(args: { path: string }): Promise<{ content: string }> };
}

const hooks = "(window.__quillmere)";

/** Opens the window with one note holding `md` and a record of the links it opens. */
async function openNote(page: Page, md: string): Promise<void> {
  await page.addInitScript(() => {
    const opened: string[] = [];
    (window as unknown as { __opened: string[] }).__opened = opened;
    window.open = ((url?: string | URL) => {
      opened.push(String(url));
      return null;
    }) as typeof window.open;
  });
  await page.goto("/index.html?fixture=empty");
  await backendReady(page);
  await page.evaluate(([text, expr]) => {
    const qm = eval(expr) as Hooks;
    qm.simulateExternalWrite("Edit.md", text);
    qm.openNote("Edit.md");
  }, [md, hooks] as const);
  const title = md.split("\n")[0]!.replace(/^# /, "");
  await expect(page.locator(".qm-editor__doc h1[data-qm-title]")).toHaveText([title]);
}

async function saved(page: Page): Promise<string> {
  return page.evaluate(async (expr) => {
    const qm = eval(expr) as Hooks;
    await qm.flushAutosaves();
    return (await qm.backend.noteRead({ path: qm.navigation().notePath! })).content;
  }, hooks);
}

const opened = (page: Page) => page.evaluate(() => (window as unknown as { __opened: string[] }).__opened);

test("Ctrl+click opens a web address, never a note file; a plain click only places the caret", async ({ page }) => {
  await openNote(page, "# Links\n\nGo [site](www.example.org) or [file](notes.md) or [web](https://example.org/x)\n");
  const url = page.url();
  const doc = page.locator(".qm-editor__doc");
  await doc.getByText("site").click({ modifiers: ["Control"] });
  await doc.getByText("file").click({ modifiers: ["Control"] });
  await expect.poll(() => opened(page)).toEqual(["https://www.example.org"]);
  await doc.getByText("web").click();
  expect(await opened(page)).toEqual(["https://www.example.org"]);
  expect(page.url()).toBe(url);
  const caretIn = await page.evaluate(() => getSelection()?.anchorNode?.parentElement?.closest("a")?.textContent);
  expect(caretIn).toBe("web");
  expect(await saved(page)).toBe("# Links\n\nGo [site](www.example.org) or [file](notes.md) or [web](https://example.org/x)\n");
});

test("Escape leaves the editor", async ({ page }) => {
  await openNote(page, "# Keys\n\nbody\n");
  await page.locator(".qm-editor__doc").getByText("body").click();
  await expect(page.locator(".qm-editor__doc")).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(page.locator(".qm-editor__doc")).not.toBeFocused();
});

/** A paste event carrying these flavours, sent to the focused editor. */
async function paste(page: Page, data: Record<string, string>): Promise<void> {
  await page.evaluate((flavours) => {
    const transfer = new DataTransfer();
    for (const [type, value] of Object.entries(flavours)) transfer.setData(type, value);
    document.activeElement!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, data);
}

test("Markdown text pasted into the body is formatted; lines pasted into the title join with spaces", async ({ page }) => {
  await openNote(page, "# Plan\n\nbody\n");
  const doc = page.locator(".qm-editor__doc");
  await doc.getByText("body").click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await paste(page, { "text/plain": "# Heading" });
  await expect(doc.locator("h1:not([data-qm-title])")).toHaveText("Heading");
  await doc.getByText("Plan").click();
  await page.keyboard.press("End");
  await paste(page, { "text/plain": "a\n\nb" });
  await expect(doc.locator("h1[data-qm-title]")).toHaveText("Plana b");
  expect(await saved(page)).toBe("# Plana b\n\nbody\n\n# Heading\n");
});

test("remote, absolute, file: and climbing pictures show their Markdown and are never requested", async ({ page }) => {
  const requests: string[] = [];
  page.on("request", (request) => requests.push(request.url()));
  await openNote(page, "# Pictures\n\n![](/abs.png) ![](file:///x.png) ![](../../../up.png) ![r](https://example.org/r.png)\n");
  const doc = page.locator(".qm-editor__doc");
  await expect(doc.locator(".qm-image span[data-image]")).toHaveText(["![](/abs.png)", "![](../../../up.png)", "![r](https://example.org/r.png)"]);
  await expect(doc).toContainText("![](file:///x.png)");
  expect(requests.filter((url) => /abs\.png|x\.png|up\.png|example\.org/.test(url))).toEqual([]);
});

test("the demo note's picture draws", async ({ page }) => {
  await page.goto("/index.html?fixture=demo");
  await backendReady(page);
  await page.evaluate((expr) => (eval(expr) as Hooks).openNote("Projects/Quillmere/Launch notes.md"), hooks);
  const img = page.locator(".qm-editor__doc img.qm-image__img");
  await expect(img).toHaveCount(1);
  await expect.poll(() => img.evaluate((node: HTMLImageElement) => node.naturalWidth)).toBeGreaterThan(0);

  // Selected, it offers its description and width.
  await img.click();
  await expect(page.locator(".qm-image__alt")).toHaveValue("The main window");
  await page.getByRole("radio", { name: "50%" }).click();
  await expect(page.locator('.qm-image[data-width="50"]')).toHaveCount(1);
  expect(await saved(page)).toContain("![The main window](assets/screenshot.png#w50)");
});

test("a double-clicked HTML block emptied with Done goes; Escape right after brings it back; math shows as source", async ({ page }) => {
  const md = "# Raw\n\nbefore\n\n<div>x</div>\n\n$$\na^2\n$$\n\ninline $x$ here\n";
  await openNote(page, md);
  const doc = page.locator(".qm-editor__doc");
  await expect(doc.locator('.qm-raw[data-kind="math"] pre')).toHaveText("$$\na^2\n$$");
  await expect(doc).toContainText("inline $x$ here");
  await doc.locator('.qm-raw[data-kind="html"] pre').dblclick();
  const source = doc.locator("textarea.qm-raw__source");
  await expect(source).toBeFocused();
  await source.fill("");
  await doc.getByRole("button", { name: "Done" }).click();
  await expect(doc.locator('.qm-raw[data-kind="html"]')).toHaveCount(0);
  expect(await saved(page)).toBe("# Raw\n\nbefore\n\n$$\na^2\n$$\n\ninline $x$ here\n");
  await page.keyboard.press("Escape");
  await expect(doc.locator('.qm-raw[data-kind="html"] pre')).toHaveText("<div>x</div>");
  expect(await saved(page)).toBe(md);
});
