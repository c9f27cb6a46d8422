// A capture shortcut the desktop did not let the application have, as the application runs
// on the fake host: the settings row says it is not active and why, the palette and the tour
// stop offering it, and the host's word on a new shortcut takes their place.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, useFakeHost } from "./support.ts";

interface HotkeyShell {
  script(name: string, answer: (payload: unknown) => unknown): void;
  emit(event: string, payload: unknown): void;
}

declare global {
  // eslint-disable-next-line no-var
  var hotkeyShell: () => HotkeyShell;
}

const TAKEN = { hotkey: "Alt+Space", active: false, reason: "taken" };

async function start(page: Page, status: unknown): Promise<void> {
  await useFakeHost(page);
  await page.addInitScript((answer) => {
    window.hotkeyShell = () => window.__qmFake as HotkeyShell;
    hotkeyShell().script("capture_hotkey_status", () => answer);
  }, status);
  await page.goto("/index.html");
  await backendReady(page);
  await expect(page.locator(".qm-editor__doc")).toBeVisible();
}

const shortcutRow = (page: Page) => page.locator(".qm-settings__row").filter({ has: page.locator(".qm-hotkey") });
const captureKeys = (page: Page) => page.locator('.qm-pal__item[data-id="cmd-capture"] .qm-pal__keys');

test("a refused shortcut: the settings row says why, the palette shows no keys; a registered one is offered again", async ({ page }) => {
  await start(page, TAKEN);
  await page.keyboard.press("Control+Comma");
  const row = shortcutRow(page);
  const field = page.locator(".qm-hotkey");
  await expect(row.locator(".qm-settings__hint")).toHaveText("Not active: used by another app or the system");
  await expect(field).toHaveAttribute("aria-invalid", "true");
  await expect(field).toHaveAccessibleDescription("Not active: used by another app or the system");

  await page.keyboard.press("Control+k");
  await expect(page.locator('.qm-pal__item[data-id="cmd-capture"]')).toBeVisible();
  await expect(captureKeys(page)).toHaveCount(0);
  await page.keyboard.press("Escape");

  // A click on the field itself records.
  await field.click();
  await expect(field).toHaveAttribute("data-recording", "");
  await expect(field).not.toHaveAttribute("aria-invalid", "true");
  await page.keyboard.press("Control+Alt+KeyK");
  await expect(field).toHaveValue("Ctrl+Alt+K");
  // Until the host has said how the new one fared, nothing is claimed about it.
  await expect(row.locator(".qm-settings__hint")).toHaveText("Avoid shortcuts other apps use");

  await page.evaluate(() => hotkeyShell().emit("capture-hotkey", { hotkey: "Ctrl+Alt+K", active: false, reason: "unsupported" }));
  await expect(row.locator(".qm-settings__hint")).toHaveText("Not active: this desktop has no global shortcuts");
  await page.evaluate(() => hotkeyShell().emit("capture-hotkey", { hotkey: "Ctrl+Alt+K", active: true, reason: null }));
  await expect(row.locator(".qm-settings__hint")).toHaveText("Avoid shortcuts other apps use");
  await expect(field).not.toHaveAttribute("aria-invalid", "true");
  await page.keyboard.press("Control+k");
  await expect(captureKeys(page)).toHaveText("Ctrl+Alt+K");
});

test("the tour does not teach a refused shortcut, in either language", async ({ page }) => {
  await start(page, TAKEN);
  await page.keyboard.press("Control+Comma");
  await page.getByRole("button", { name: "Watch again" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("button", { name: "Page 2" }).click();
  await expect(dialog.locator(".qm-onb__text")).toHaveText("Choose a shortcut in Settings to capture a thought, wherever you are.");
  await expect(dialog.locator(".qm-onb__key")).toHaveCount(0);
  await page.keyboard.press("Escape");

  await page.getByRole("radio", { name: "简体中文" }).click();
  await expect(shortcutRow(page).locator(".qm-settings__hint")).toHaveText("未生效：已被其他应用或系统占用");
  await page.getByRole("button", { name: "再看一遍" }).click();
  await dialog.getByRole("button", { name: "第 2 页" }).click();
  await expect(dialog.locator(".qm-onb__text")).toHaveText("在设置中选择快捷键，随时随地捕捉灵感。");
});

test("a registered shortcut is taught and offered as before", async ({ page }) => {
  await start(page, { hotkey: "Alt+Space", active: true, reason: null });
  await page.keyboard.press("Control+Comma");
  await expect(shortcutRow(page).locator(".qm-settings__hint")).toHaveText("Avoid shortcuts other apps use");
  await expect(page.locator(".qm-hotkey")).not.toHaveAttribute("aria-invalid", "true");
  await page.getByRole("button", { name: "Watch again" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("button", { name: "Page 2" }).click();
  await expect(dialog.locator(".qm-onb__text")).toHaveText("Press Alt+Space to capture a thought, wherever you are.");
});
