// Pictures in the main window on the simulated workspace: drawn from the note's folder,
// chosen with the format bar's picker, and edited through their fields.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, pauseClock, seedLibrary } from "./support.ts";

const T0 = new Date("2025-03-01T09:00:00Z");
const RED_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);

async function start(page: Page, files: Record<string, string>): Promise<void> {
  await page.setViewportSize({ width: 1400, height: 800 });
  await seedLibrary(page, Object.fromEntries(Object.entries(files).map(([path, content], index) =>
    [path, { content, mtime: T0.getTime() - 60_000 - index * 1000 }])), ["Inbox"], null);
  await page.clock.install({ time: T0 });
  await page.goto("/index.html");
  await backendReady(page);
  await expect(page.locator(".qm-editor__doc")).toBeVisible();
  await pauseClock(page);
}

async function saved(page: Page, path: string): Promise<string> {
  await page.clock.runFor(1000);
  return page.evaluate((name) => {
    const state = JSON.parse(localStorage.getItem("quillmere:mock:v1") ?? "{}") as { files?: Record<string, { content: string }> };
    return state.files?.[name]?.content ?? "";
  }, path);
}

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
