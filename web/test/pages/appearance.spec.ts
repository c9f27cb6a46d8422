// Theme, zoom, language and motion from the first paint on.
import { expect, test, type Page } from "@playwright/test";
import { useFakeHost } from "./support.ts";

const rootVariable = (page: Page, name: string) =>
  page.evaluate((variable) => getComputedStyle(document.documentElement).getPropertyValue(variable).trim(), name);

/** Keeps the native settings from arriving, so the page shows what the cache gave it. */
async function withheldSettings(page: Page) {
  await useFakeHost(page);
  await page.addInitScript(() => {
    (window as unknown as { __qmFake: { script: (name: string, answer: () => unknown) => void } }).__qmFake
      .script("settings_get", () => new Promise(() => {}));
  });
}

test("the settings cache decides theme and zoom before the first render", async ({ page }) => {
  await withheldSettings(page);
  await page.addInitScript(() => {
    localStorage.setItem("quillmere:settings", JSON.stringify({ theme: "dark", zoom: 123 }));
    // Record the root's state when React first puts the application root into the page.
    new MutationObserver((_records, observer) => {
      if (!document.querySelector(".qm-app")) return;
      const root = document.documentElement;
      (window as unknown as { firstRender: object }).firstRender = {
        theme: root.getAttribute("data-theme"),
        zoom: root.style.getPropertyValue("--qm-zoom"),
      };
      observer.disconnect();
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto("/index.html");
  await page.waitForFunction(() => "firstRender" in window);
  expect(await page.evaluate(() => (window as unknown as { firstRender: object }).firstRender)).toEqual({ theme: "dark", zoom: "1.2" });
  expect(await rootVariable(page, "--paper")).toBe("#0c0c0c");
  expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(22, 22, 22)");
});

test("?lang=zh shows Chinese whatever the cached language", async ({ page }) => {
  await page.addInitScript(() => localStorage.setItem("quillmere:settings", JSON.stringify({ language: "en" })));
  await page.goto("/index.html?lang=zh&fixture=demo");
  await expect(page.locator("html")).toHaveAttribute("lang", "zh-Hans");
});

test("the system theme follows the system appearance live", async ({ page }) => {
  await page.emulateMedia({ colorScheme: "light" });
  await page.goto("/index.html?fixture=demo");
  await expect.poll(() => rootVariable(page, "--paper")).toBe("#f7f7f7");
  expect(await rootVariable(page, "--signal")).toBe("#a47b12");
  await page.emulateMedia({ colorScheme: "dark" });
  await expect.poll(() => rootVariable(page, "--paper")).toBe("#0c0c0c");
  await expect.poll(() => rootVariable(page, "--signal")).toBe("#c59a3d");
  await page.emulateMedia({ colorScheme: "light" });
  await expect.poll(() => rootVariable(page, "--paper")).toBe("#f7f7f7");
});

test("an explicit light theme stays light under a dark system", async ({ page }) => {
  await withheldSettings(page);
  await page.addInitScript(() => localStorage.setItem("quillmere:settings", JSON.stringify({ theme: "light" })));
  await page.emulateMedia({ colorScheme: "dark" });
  await page.goto("/index.html");
  await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
  expect(await rootVariable(page, "--paper")).toBe("#f7f7f7");
});

test("reduced motion follows the system when motion is system", async ({ page }) => {
  await page.emulateMedia({ reducedMotion: "no-preference" });
  await page.goto("/index.html?fixture=demo");
  await expect(page.locator("html")).not.toHaveAttribute("data-reduced-motion");
  await page.emulateMedia({ reducedMotion: "reduce" });
  await expect(page.locator("html")).toHaveAttribute("data-reduced-motion", "");
});

test("motion off reduces motion under any system setting", async ({ page }) => {
  await withheldSettings(page);
  await page.addInitScript(() => localStorage.setItem("quillmere:settings", JSON.stringify({ motion: "off" })));
  await page.emulateMedia({ reducedMotion: "no-preference" });
  await page.goto("/index.html");
  await expect(page.locator("html")).toHaveAttribute("data-reduced-motion", "");
});
