// The page's own title band inside the application (the fake host stands in for it).
import { expect, test, type Page } from "@playwright/test";
import { useFakeHost } from "./support.ts";

const windowCalls = (page: Page) => page.evaluate(() =>
  (window as unknown as { __qmFake: { calls: { kind: string; name: string }[] } }).__qmFake.calls
    .filter((call) => call.name === "startDragging" || call.name === "titlebar_double_click")
    .map((call) => call.name));

test.beforeEach(async ({ page }) => {
  await useFakeHost(page);
  await page.goto("/index.html?fixture=demo");
  await expect(page.locator(".qm-app[data-native]")).toBeAttached();
});

test("a press on the empty band drags the window and a double click there goes to the shell", async ({ page }) => {
  const band = page.locator(".qm-main__bar");
  const box = (await band.boundingBox())!;
  await page.mouse.click(box.x + box.width / 2, box.y + 20);
  await expect.poll(() => windowCalls(page)).toEqual(["startDragging"]);
  await page.mouse.dblclick(box.x + box.width / 2, box.y + 20);
  await expect.poll(() => windowCalls(page)).toEqual(["startDragging", "startDragging", "titlebar_double_click"]);
  await page.locator(".qm-sidebar__bar").click({ position: { x: 150, y: 30 } });
  await expect.poll(() => windowCalls(page)).toHaveLength(4);
});

test("a press on a band button, below the band or with Ctrl does neither", async ({ page }) => {
  await page.getByRole("button", { name: "Capture" }).click();
  await page.getByRole("button", { name: "Settings" }).dblclick();
  const band = (await page.locator(".qm-main__bar").boundingBox())!;
  await page.mouse.click(band.x + band.width / 2, band.y + band.height + 30);
  await page.keyboard.down("Control");
  await page.mouse.click(band.x + band.width / 2, band.y + 20);
  await page.keyboard.up("Control");
  expect(await windowCalls(page)).toEqual([]);
});
