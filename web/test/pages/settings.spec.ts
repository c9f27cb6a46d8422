// The settings page and the first-start tour in a browser, on the simulated workspace.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, pauseClock } from "./support.ts";

interface Hooks {
  calls: [string, unknown][];
  failNext(method: string, code?: string, times?: number): void;
  navigation(): { view: string; notePath: string | null };
  backend: Record<string, (args?: unknown) => Promise<unknown>>;
}

declare global {
  // eslint-disable-next-line no-var
  var qmPage: () => Hooks;
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(() => {
    window.qmPage = () => window.__quillmere as unknown as Hooks;
  });
});

async function shellReady(page: Page): Promise<void> {
  await backendReady(page);
  await page.waitForFunction(() => typeof window.__quillmere?.navigation === "function" && qmPage().navigation().notePath !== null);
}

const settingsSets = (page: Page) => page.evaluate(() => qmPage().calls.filter(([method]) => method === "settingsSet").map(([, args]) => args));
const storedSettings = (page: Page) => page.evaluate(() => qmPage().backend.settingsGet!() as Promise<Record<string, unknown>>);

async function openSettings(page: Page, address = "/index.html?fixture=demo"): Promise<void> {
  await page.goto(address);
  await shellReady(page);
  await page.keyboard.press("Control+Comma");
  await expect(page.locator(".qm-settings")).toBeVisible();
}

const row = (page: Page, name: string) => page.locator(".qm-settings__row").filter({ has: page.getByText(name, { exact: true }) });

test.describe("settings page", () => {
  test("six sections; arrows select a theme at once, the language switches the page, a refusal rolls back", async ({ page }) => {
    await page.addInitScript(() => {
      new MutationObserver((_records, observer) => {
        if (!document.querySelector(".qm-app")) return;
        (window as unknown as { firstTheme: string | null }).firstTheme = document.documentElement.getAttribute("data-theme");
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    await openSettings(page);
    await expect(page.locator(".qm-settings__section > h2")).toHaveText(["Appearance", "Capture", "General", "Export", "Data", "About"]);

    const theme = page.getByRole("radiogroup", { name: "Theme" });
    await theme.getByRole("radio", { name: "Auto" }).focus();
    await page.keyboard.press("ArrowRight");
    await expect(theme.getByRole("radio", { name: "Light" })).toHaveAttribute("aria-checked", "true");
    await expect(theme.getByRole("radio", { name: "Light" })).toBeFocused();
    await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
    await expect.poll(() => settingsSets(page)).toEqual([{ theme: "light" }]);

    // The reload paints Light from the cache, before the simulated settings (a fresh fixture) answer.
    await page.reload();
    await page.waitForFunction(() => "firstTheme" in window);
    expect(await page.evaluate(() => (window as unknown as { firstTheme: string }).firstTheme)).toBe("light");

    await shellReady(page);
    await page.keyboard.press("Control+Comma");
    await page.getByRole("radio", { name: "简体中文" }).click();
    await expect(page.locator(".qm-settings__section > h2").first()).toHaveText("外观");
    await expect(page.getByRole("radio", { name: "简体中文" })).toHaveAttribute("lang", "zh-Hans");
    await page.getByRole("radio", { name: "English" }).click();
    await expect(page.locator(".qm-settings__section > h2").first()).toHaveText("Appearance");

    await page.evaluate(() => qmPage().failNext("settingsSet"));
    const dark = page.getByRole("radiogroup", { name: "Theme" }).getByRole("radio", { name: "Dark" });
    await dark.click();
    await expect(page.getByText("Couldn’t save the setting")).toBeVisible();
    await expect(dark).toHaveAttribute("aria-checked", "false");
    expect(await page.evaluate(() => document.documentElement.getAttribute("data-theme"))).not.toBe("dark");
  });

  test("the recorder stores a new shortcut, refuses the system's, ends on Escape and Tab; Restore default", async ({ page }) => {
    await openSettings(page);
    const field = page.locator(".qm-hotkey");
    const record = page.getByRole("button", { name: "Record shortcut" });
    await expect(field).toHaveValue("Alt+Space");
    // Laid out but quiet (and hidden from assistive technology) while the default is stored.
    const restore = page.locator(".qm-settings__restore");
    await expect(restore).toHaveAttribute("data-quiet", "");
    await expect(restore).toHaveText("Restore default");

    await record.click();
    await expect(field).toBeFocused();
    await expect(field).toHaveAttribute("data-recording", "");
    await expect(field).toHaveAttribute("placeholder", "Recording shortcut");
    await page.keyboard.press("Control+Alt+KeyK");
    await expect(field).not.toHaveAttribute("data-recording", "");
    await expect(field).toHaveValue("Ctrl+Alt+K");
    await expect.poll(() => settingsSets(page)).toEqual([{ captureHotkey: "Ctrl+Alt+K" }]);

    await expect(page.getByRole("button", { name: "Restore default" })).toBeVisible();
    await restore.click();
    await expect(field).toBeFocused();
    await expect(field).toHaveValue("Alt+Space");
    await expect.poll(() => settingsSets(page)).toEqual([{ captureHotkey: "Ctrl+Alt+K" }, { captureHotkey: "Alt+Space" }]);

    // Super+Space belongs to the desktop: refused in place, recording goes on.
    await record.click();
    await page.keyboard.press("Meta+Space");
    await expect(field).toHaveAttribute("aria-invalid", "true");
    await expect(field).toHaveAttribute("data-recording", "");
    await expect(page.getByText("Used by the system")).toBeVisible();
    await expect(restore).toHaveAttribute("data-quiet", "");
    await page.keyboard.press("Escape");
    await expect(field).not.toHaveAttribute("data-recording", "");
    await expect(field).not.toHaveAttribute("aria-invalid", "true");
    await expect(field).toHaveValue("Alt+Space");
    expect((await page.evaluate(() => qmPage().navigation())).view).toBe("settings");

    await record.click();
    await page.keyboard.press("Tab");
    await expect(field).not.toBeFocused();
    await expect(field).not.toHaveAttribute("data-recording", "");
    expect(await settingsSets(page)).toHaveLength(2);
  });

  test("the watermark drops control characters, stores once 500 ms after the last change, and keeps 80 code points", async ({ page }) => {
    await page.clock.install();
    await openSettings(page);
    await pauseClock(page);
    const field = page.locator(".qm-settings__watermark");
    await field.click();
    await page.keyboard.type("ab");
    await field.evaluate((input: HTMLInputElement) => {
      // A paste as the browser delivers it: the text lands in the field, then one input event.
      input.setRangeText("c\nd", input.selectionStart!, input.selectionEnd!, "end");
      input.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste", data: "c\nd" }));
    });
    await expect(field).toHaveValue("abcd");
    await page.clock.runFor(400);
    expect(await settingsSets(page)).toEqual([]);
    await page.clock.runFor(200);
    await expect.poll(() => settingsSets(page)).toEqual([{ exportWatermark: "abcd" }]);

    await field.fill("x".repeat(80));
    await field.press("End");
    await page.keyboard.type("y");
    await expect(field).toHaveValue("x".repeat(80));
    const emoji = "😀".repeat(80);
    await field.fill(emoji);
    await field.press("Enter");
    await expect(field).toHaveValue(emoji);
    await expect.poll(async () => (await settingsSets(page)).at(-1)).toEqual({ exportWatermark: emoji });
  });

  // WebKitGTK turns a pasted line feed into a space before any input handler sees it; the fields read
  // the clipboard's text in the paste event instead, in both engines.
  test("a watermark pasted with line breaks keeps none of them, in the settings and in the export dialog", async ({ page, context }) => {
    const paste = (selector: string, text: string) => page.locator(selector).evaluate((input: HTMLInputElement, pasted) => {
      const data = new DataTransfer();
      data.setData("text/plain", pasted);
      input.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
    await page.clock.install();
    await openSettings(page);
    await pauseClock(page);
    const field = page.locator(".qm-settings__watermark");
    await field.click();
    await page.keyboard.type("<>");
    await page.keyboard.press("ArrowLeft");
    await paste(".qm-settings__watermark", "a\nb\r\nc\td");
    await expect(field).toHaveValue("<abcd>");
    await page.keyboard.type("!");
    await expect(field).toHaveValue("<abcd!>");
    await page.clock.runFor(600);
    await expect.poll(() => settingsSets(page)).toEqual([{ exportWatermark: "<abcd!>" }]);

    // The engine's own paste, from the clipboard by the keyboard.
    await context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.evaluate(() => navigator.clipboard.writeText("x\ny"));
    await field.fill("");
    await page.keyboard.press("Control+v");
    await expect(field).toHaveValue("xy");

    // The export dialog's field, at its limit of 80.
    await field.blur();
    await page.keyboard.press("Control+Comma");
    await page.clock.runFor(1000);
    await expect(page.locator(".qm-settings")).toHaveCount(0);
    await page.keyboard.press("Control+e");
    await page.getByRole("radio", { name: "Cards" }).click();
    const dialogField = page.locator("#qm-export-watermark");
    await dialogField.fill("w".repeat(78));
    await paste("#qm-export-watermark", "a\nbc");
    await expect(dialogField).toHaveValue(`${"w".repeat(78)}ab`);
  });

  test("a refused login item says so and shows what the system reports", async ({ page }) => {
    await openSettings(page);
    const login = page.getByRole("switch", { name: "Launch at login" });
    await expect(login).toBeEnabled();
    await expect(login).toHaveAttribute("aria-checked", "false");
    await page.evaluate(() => qmPage().failNext("loginItemSet"));
    await login.click();
    await expect(row(page, "Launch at login").getByText("Couldn’t change")).not.toHaveAttribute("data-quiet", "");
    await expect(login).toHaveAttribute("aria-checked", "false");
    await login.click();
    await expect(login).toHaveAttribute("aria-checked", "true");
    await expect(row(page, "Launch at login").getByText("Couldn’t change")).toHaveAttribute("data-quiet", "");
    await expect.poll(async () => (await storedSettings(page)).launchAtLogin).toBe(true);
  });

  test("About: no update or support rows in the built-in configuration; with an updater they take their place", async ({ page }) => {
    await openSettings(page);
    const about = page.locator(".qm-settings__section").last();
    await expect(about.locator(".qm-settings__name")).toHaveText(["Quillmere 0.7.0", "License", "Tutorial"]);
    await expect(about.getByRole("button", { name: "Check for updates" })).toHaveCount(0);
    await expect(about.getByRole("button", { name: "Third-party notices" })).toBeVisible();

    await openSettings(page, "/index.html?fixture=demo&updater=available");
    await expect(about.locator(".qm-settings__name")).toHaveText(["Quillmere 0.7.0", "License", "Check for updates automatically", "Tutorial"]);
    await expect(about.locator(".qm-settings__row").first().getByRole("button", { name: "Check for updates" })).toBeVisible();
  });
});

test.describe("tour", () => {
  test("never in a browser without ?onboarding=1", async ({ page }) => {
    await page.goto("/index.html?fixture=demo");
    await shellReady(page);
    await expect(page.locator(".qm-settings, .qm-page").first()).toBeAttached();
    await expect(page.getByRole("dialog")).toHaveCount(0);
    expect((await storedSettings(page)).onboarded).toBe(false);
  });

  test("three pages; Start stores onboarded and the next start shows nothing", async ({ page }) => {
    await page.addInitScript(() => localStorage.setItem("quillmere:settings", JSON.stringify({ captureHotkey: "Ctrl+Alt+K" })));
    await page.goto("/index.html?onboarding=1");
    await backendReady(page);
    await page.evaluate(() => qmPage().backend.settingsSet!({ captureHotkey: "Ctrl+Alt+K" }));
    await page.reload();
    const dialog = page.getByRole("dialog");
    await expect(dialog).toHaveAttribute("data-page", "write");
    await expect(dialog.getByRole("button", { name: "Continue" })).toBeFocused();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await expect(dialog).toHaveAttribute("data-page", "capture");
    await expect(dialog.locator(".qm-onb__text")).toHaveText("Press Ctrl+Alt+K to capture a thought, wherever you are.");
    await expect(dialog.locator(".qm-onb__key")).toHaveText(["Ctrl", "Alt", "K"]);
    await expect(dialog.getByRole("button", { name: "Page 2" })).toHaveAttribute("aria-current", "step");
    await dialog.getByRole("button", { name: "Continue" }).click();
    await expect(dialog).toHaveAttribute("data-page", "flow");
    await dialog.getByRole("button", { name: "Start" }).click();
    await expect(dialog).toHaveCount(0);
    await expect.poll(async () => (await storedSettings(page)).onboarded).toBe(true);

    await page.reload();
    await shellReady(page);
    await expect(page.getByRole("dialog")).toHaveCount(0);
  });

  test("Watch again opens page 1 and leaves the setting as it was", async ({ page }) => {
    await page.goto("/index.html?fixture=demo");
    await shellReady(page);
    await page.keyboard.press("Control+Comma");
    await page.getByRole("button", { name: "Watch again" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: "Page 3" }).click();
    await expect(dialog).toHaveAttribute("data-page", "flow");
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    await page.getByRole("button", { name: "Watch again" }).click();
    await expect(dialog).toHaveAttribute("data-page", "write");
    await dialog.getByRole("button", { name: "Skip" }).click();
    expect((await storedSettings(page)).onboarded).toBe(false);
    expect(await settingsSets(page)).toEqual([]);
  });
});
