// Pictures in the main window on the simulated workspace: drawn from the note's folder,
// chosen with the format bar's picker, and edited through their fields; a HEIC, which the
// engine cannot draw, is kept and shown as its Markdown.
import { expect, test, type Page } from "@playwright/test";
import { RED_HEIC, RED_PNG } from "../picture-files.ts";
import { openNotes, savedNote, storedFile } from "./support.ts";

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

test("a HEIC picture is kept in the library but shows its Markdown, the engine being unable to draw it", async ({ page }) => {
  await start(page, {
    "Projects/Plan.md": "# Plan\n\n![](assets/p.heic) ![red](assets/red.png)\n\nend\n",
    "Projects/assets/p.heic": RED_HEIC.toString("latin1"),
    "Projects/assets/red.png": RED_PNG.toString("latin1"),
  });
  const img = page.locator("img.qm-image__img");
  await expect(page.locator(".qm-image [data-image]")).toHaveText(["![](assets/p.heic)"]);
  await expect(img).toHaveCount(1);
  await expect.poll(() => img.evaluate((element: HTMLImageElement) => element.naturalWidth)).toBeGreaterThan(0);

  // One chosen with the picker is stored as it came and shown the same way (other bytes, or it would reuse p.heic).
  const photo = Buffer.concat([RED_HEIC, Buffer.from([0])]);
  await page.locator(".qm-editor__doc p", { hasText: "end" }).click();
  await page.keyboard.press("End");
  const chooser = page.waitForEvent("filechooser");
  await page.locator("[data-item=image]").first().click();
  await (await chooser).setFiles([{ name: "photo.heic", mimeType: "image/heic", buffer: photo }]);
  await expect(page.locator(".qm-image [data-image]")).toHaveText(["![](assets/p.heic)", "![](assets/photo.heic)"]);
  await expect(img).toHaveCount(1);
  expect(await saved(page, "Projects/Plan.md")).toBe("# Plan\n\n![](assets/p.heic) ![red](assets/red.png)\n\nend![](assets/photo.heic)\n");
  expect(await storedFile(page, "Projects/assets/photo.heic")).toBe(photo.toString("latin1"));
});
