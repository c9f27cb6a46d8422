// The update and support notices in a browser, on the simulated backend's
// updater and support modes.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, pauseClock } from "./support.ts";

const calls = (page: Page) => page.evaluate(() =>
  (window.__quillmere as unknown as { calls: [string, unknown][] }).calls.map(([method]) => method));
const count = async (page: Page, method: string) => (await calls(page)).filter((name) => name === method).length;

async function open(page: Page, query: string): Promise<void> {
  await page.goto(`/index.html?${query}`);
  await backendReady(page);
}

const notice = (page: Page) => page.getByRole("region", { name: "Update" });

test("an offered update downloads with its bar, then offers the reopen", async ({ page }) => {
  // The simulated download advances a tenth every 233 ms: the test moves the clock itself, so
  // a starved machine cannot finish the download before the bar is looked at.
  await page.clock.install();
  await open(page, "updater=available");
  await expect(notice(page)).toBeVisible();
  await expect(notice(page).getByRole("heading")).toHaveText("New version 0.7.1");
  await pauseClock(page);
  await notice(page).getByRole("button", { name: "Update", exact: true }).click();
  const bar = notice(page).getByRole("progressbar", { name: "Downloading" });
  await expect(bar).toBeVisible();
  await page.clock.runFor(233 * 3);
  await expect(bar).toHaveAttribute("aria-valuenow", "30");
  await expect(notice(page).locator(".qm-update__percent")).toHaveText("30%");
  const reopen = notice(page).getByRole("button", { name: "Reopen to finish" });
  await page.clock.runFor(233 * 7);
  await expect(reopen).toBeVisible();
  await expect(bar).toHaveCount(0);
  expect(await count(page, "updateInstall")).toBe(1);
  // In a browser the reopen reloads the page.
  await page.evaluate(() => {
    (window as unknown as { beforeReopen?: boolean }).beforeReopen = true;
  });
  await reopen.click();
  await page.waitForFunction(() => !(window as unknown as { beforeReopen?: boolean }).beforeReopen);
});

test("a failed download says so and offers the retry", async ({ page }) => {
  await open(page, "updater=downloadFail");
  await notice(page).getByRole("button", { name: "Update", exact: true }).click();
  await expect(notice(page).getByRole("status")).toHaveText("Couldn’t download the update", { timeout: 15_000 });
  await expect(notice(page).getByRole("button", { name: "Update", exact: true })).toBeVisible();
});

test("Escape closes the notice and hands the focus back", async ({ page }) => {
  await open(page, "updater=available");
  await expect(notice(page)).toBeVisible();
  const before = page.locator(".qm-corner button").first();
  await before.focus();
  await notice(page).focus();
  await page.keyboard.press("Enter");
  await expect(notice(page).getByRole("progressbar")).toBeVisible();
  // Enter does nothing more while downloading; Escape still closes.
  await page.keyboard.press("Enter");
  await page.keyboard.press("Escape");
  await expect(notice(page)).toHaveCount(0);
  await expect(before).toBeFocused();
  expect(await count(page, "updateInstall")).toBe(1);
});

test.describe("with nothing configured", () => {
  test("no notice shows and nothing is checked", async ({ page }) => {
    await open(page, "");
    await expect.poll(() => count(page, "updateStatus")).toBe(1);
    await expect.poll(() => count(page, "supportStatus")).toBe(1);
    expect(await count(page, "updateCheck")).toBe(0);
    await expect(page.locator(".kd-update, .kd-notice")).toHaveCount(0);
  });
});

test("the support notice opens the page and goes away for good", async ({ page }) => {
  await open(page, "support=due");
  const card = page.getByRole("region", { name: "Support Keld" });
  await expect(card).toContainText("Keld is free and complete. If it helps you, you can support it.");
  await card.getByRole("button", { name: "Support", exact: true }).click();
  await expect(card).toHaveCount(0);
  await expect.poll(() => count(page, "supportOpen")).toBe(1);
  await expect.poll(() => count(page, "supportDismiss")).toBe(1);
});

test("an update offered at start keeps the support notice away for the run", async ({ page }) => {
  await open(page, "support=due&updater=available");
  await expect(notice(page)).toBeVisible();
  await notice(page).getByRole("button", { name: "Close" }).click();
  await expect(notice(page)).toHaveCount(0);
  await expect.poll(() => count(page, "supportStatus")).toBeGreaterThan(0);
  await expect(page.getByRole("region", { name: "Support Keld" })).toHaveCount(0);
});
