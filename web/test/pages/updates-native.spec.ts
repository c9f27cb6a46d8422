// The update notice as the application runs it: the page talks to the shell's
// bridge (scripted here), gets "update-progress" events, and reopens through
// app_relaunch.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, useFakeHost } from "./support.ts";

interface Fake {
  calls: { kind: string; name: string; payload?: unknown }[];
  script(name: string, answer: (payload: unknown) => unknown): void;
  emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    finishInstall?: () => void;
    relaunchFails?: number;
  }
}

const invoked = (page: Page, name: string) => page.evaluate((wanted) =>
  (window.__qmFake as Fake).calls.filter((call) => call.kind === "invoke" && call.name === wanted), name);

test.beforeEach(async ({ page }) => {
  await useFakeHost(page);
  await page.addInitScript(() => {
    const fake = window.__qmFake as Fake;
    fake.script("update_status", () => ({ configured: true }));
    fake.script("support_status", () => ({ configured: false, due: false }));
    fake.script("update_check", () => ({ available: true, version: "0.8.0" }));
    fake.script("update_install", () => new Promise((resolve) => {
      fake.emit("update-progress", { done: 50, total: 200 });
      window.finishInstall = () => {
        resolve({ version: "0.8.0" });
        // Late: the download has ended.
        fake.emit("update-progress", { done: 10, total: 200 });
      };
    }));
    window.relaunchFails = 1;
    fake.script("app_relaunch", () => {
      if ((window.relaunchFails ?? 0) > 0) {
        window.relaunchFails! -= 1;
        return Promise.reject({ code: "io", message: "Permission denied" });
      }
      return null;
    });
  });
});

test("the notice shows the bridge's progress and reopens through app_relaunch, again after a failure", async ({ page }) => {
  await page.goto("/index.html?fixture=demo");
  await backendReady(page);
  const notice = page.getByRole("region", { name: "Update" });
  await expect(notice.getByRole("heading")).toHaveText("New version 0.8.0");
  // The check time was kept before the check.
  const setCall = (await invoked(page, "settings_set"))[0];
  expect(setCall?.payload).toEqual({ args: { updateCheckedAt: expect.any(Number) } });

  await notice.getByRole("button", { name: "Update", exact: true }).click();
  const bar = notice.getByRole("progressbar", { name: "Downloading" });
  await expect(bar).toHaveAttribute("aria-valuenow", "25");
  await expect(notice.locator(".qm-update__percent")).toHaveText("25%");
  expect(await bar.evaluate((element) => element.style.getPropertyValue("--kd-update-done"))).toBe("0.25");

  await page.evaluate(() => window.finishInstall!());
  const reopen = notice.getByRole("button", { name: "Reopen to finish" });
  await reopen.click();
  await expect(notice.getByRole("status")).toHaveText("Couldn’t reopen Quillmere");
  await reopen.click();
  await expect.poll(async () => (await invoked(page, "app_relaunch")).length).toBe(2);
  await expect(notice.getByRole("status")).toHaveText("");
  // Invoked without an argument object.
  expect((await invoked(page, "app_relaunch")).every((call) => !("payload" in call))).toBe(true);
});

test("the shell's relaunch request runs the same flow", async ({ page }) => {
  await page.goto("/index.html?fixture=demo");
  await backendReady(page);
  await page.evaluate(() => {
    window.relaunchFails = 0;
  });
  await expect.poll(() => page.evaluate(() =>
    (window.__qmFake as Fake).calls.some((call) => call.name === "listen" && call.payload === "relaunch-requested"))).toBe(true);
  await page.evaluate(() => (window.__qmFake as Fake).emit("relaunch-requested", null));
  await expect.poll(async () => (await invoked(page, "app_relaunch")).length).toBe(1);
});
