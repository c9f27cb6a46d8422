// Pictures in the main window on the simulated workspace: drawn from the note's folder,
// chosen with the format bar's picker, and edited through their fields.
import { expect, test, type Page } from "@playwright/test";
import { openNotes, savedNote } from "./support.ts";

const RED_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);

const start = (page: Page, files: Record<string, string>) => openNotes(page, files, 1400);
const saved = savedNote;

test("a note's picture draws from its folder; a remote or absolute one shows its Markdown", async ({ page }) => {
  await start(page, {
    "Projects/Plan.md": "# Plan\n\n![red](assets/red.png) ![](/abs.png) ![](https://example.org/x.png)\n",
    "Projects/assets/red.png": RED_PNG.toString("latin1"),
  });
  const requests: string[] = [];
  page.on("request", (request) => requests.push(request.url()));
  const img = page.locator("img.qm-image__img");
  await expect(img).toHaveCount(1);
  await expect.poll(() => img.evaluate((element: HTMLImageElement) => element.naturalWidth)).toBeGreaterThan(0);
  await expect(page.locator(".qm-image [data-image]")).toHaveText(["![](/abs.png)", "![](https://example.org/x.png)"]);
  expect(requests.filter((url) => url.includes("example.org") || url.endsWith("/abs.png"))).toEqual([]);
});

test("two pictures chosen with the picker land at the caret in the order chosen", async ({ page }) => {
  await start(page, { "Note.md": "# Note\n\nbody\n" });
  await page.locator(".qm-editor__doc p").click();
  await page.keyboard.press("End");
  const chooser = page.waitForEvent("filechooser");
  await page.locator("[data-item=image]").first().click();
  await (await chooser).setFiles([
    { name: "first.png", mimeType: "image/png", buffer: RED_PNG },
    { name: "second.png", mimeType: "image/png", buffer: Buffer.concat([RED_PNG, Buffer.from([0])]) },
  ]);
  await expect(page.locator(".qm-image")).toHaveCount(2);
  expect(await saved(page, "Note.md")).toBe("# Note\n\nbody![](assets/first.png)![](assets/second.png)\n");
});

test("a selected picture's width and description are written to the file", async ({ page }) => {
  await start(page, { "Note.md": "# Note\n\n![old](assets/red.png)\n", "assets/red.png": RED_PNG.toString("latin1") });
  await page.locator(".qm-image").click();
  await page.locator(".qm-image__width [role=radio]", { hasText: "50%" }).click();
  await expect(page.locator(".qm-image")).toHaveAttribute("data-width", "50");
  await page.locator("input.qm-image__alt").fill("");
  await page.locator("input.qm-image__alt").press("Enter");
  expect(await saved(page, "Note.md")).toBe("# Note\n\n![](assets/red.png#w50)\n");
});
