// The format bar and the link menu in the main window on the simulated workspace.
import { expect, test, type Page } from "@playwright/test";
import { openNotes, savedNote } from "./support.ts";

interface Hooks {
  runAction(name: string, source?: string): boolean;
}

declare global {
  // eslint-disable-next-line no-var
  var qf: () => Hooks;
}


async function start(page: Page, files: Record<string, string>, width = 1400): Promise<void> {
  await page.addInitScript(() => {
    window.qf = () => window.__quillmere as unknown as Hooks;
  });
  await openNotes(page, files, width);
}

const saved = savedNote;

/** Selects the first occurrence of `text` in the note by its DOM range. */
async function selectText(page: Page, text: string): Promise<void> {
  await page.locator(".qm-editor__doc").click();
  await page.evaluate((needle) => {
    const root = document.querySelector(".qm-editor__doc")!;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent!.indexOf(needle);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + needle.length);
      const selection = window.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
      return;
    }
    throw new Error(`no text ${needle}`);
  }, text);
  await page.clock.runFor(32);
}

const bar = (page: Page) => page.locator(".qm-formatbar");
const barButtons = (page: Page) => bar(page).locator("button[data-item]");
const shownItems = (page: Page) => barButtons(page).evaluateAll((buttons) => buttons.map((b) => b.getAttribute("data-item")));
const menuItems = (page: Page) => page.locator(".qm-menu [role^=menuitem]");

test.describe("the bar", () => {
  test("nine buttons and More with Linux shortcut labels; in the title line all but More are disabled, and so is every More entry", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nbody text\n" });
    await page.locator(".qm-editor__doc p", { hasText: "body" }).click();
    expect(await shownItems(page)).toEqual(["heading", "task", "list", "bold", "italic", "underline", "link", "table", "image", "more"]);
    await expect(bar(page).locator("[data-item=bold]")).toHaveAttribute("data-qm-tooltip", "Bold  Ctrl+B");
    await expect(bar(page).locator("[data-item=task]")).toHaveAttribute("data-qm-tooltip", "Task  Ctrl+Shift+9");
    await expect(bar(page).locator("button[data-item]:disabled")).toHaveCount(0);

    await page.locator(".qm-editor__doc h1").click();
    // The bar follows the caret once the frame that shows it is drawn.
    await page.clock.runFor(32);
    await expect(bar(page).locator("button[data-item]:disabled")).toHaveCount(9);
    await expect(bar(page).locator("[data-item=more]")).toBeEnabled();
    await bar(page).locator("[data-item=more]").click();
    await expect(menuItems(page)).toHaveCount(5);
    await expect(page.locator(".qm-menu [role^=menuitem]:not([aria-disabled=true])")).toHaveCount(0);
  });

  test("narrowing the window hides buttons from the right, image first, and lists them first in More", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nbody\n" });
    // With the Captures column open the main area gets narrow enough to hide buttons.
    await page.evaluate(() => qf().runAction("panel.toggle"));
    await page.locator(".qm-editor__doc p").click();
    const count = async () => {
      await page.clock.runFor(100);
      return (await shownItems(page)).length - 1;
    };
    await expect.poll(count).toBe(9);
    await page.setViewportSize({ width: 800, height: 800 });
    await expect.poll(count).toBeLessThan(9);
    const shown = await shownItems(page);
    const all = ["heading", "task", "list", "bold", "italic", "underline", "link", "table", "image"];
    expect(shown.slice(0, -1)).toEqual(all.slice(0, shown.length - 1));
    const hidden = all.slice(shown.length - 1);
    await bar(page).locator("[data-item=more]").click();
    const labels = await menuItems(page).evaluateAll((items) => items.map((item) => item.querySelector(".qm-menu__label")?.textContent ?? item.textContent));
    const names: Record<string, string> = {
      heading: "Heading", task: "Task", list: "List", bold: "Bold", italic: "Italic", underline: "Underline", link: "Link", table: "Table", image: "Image",
    };
    expect(labels.slice(0, hidden.length).map((text) => text?.replace(/Ctrl.*$/, "").trim())).toEqual(hidden.map((item) => names[item]));
  });

  test("opening the sidebar: the count is final before the slide ends", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nbody\n" }, 1000);
    // A wide tool group leaves room for a few buttons only, so the sidebar changes the count.
    await page.addStyleTag({ content: ".qm-main__tools { min-width: 480px; }" });
    await page.evaluate(() => qf().runAction("sidebar.toggle"));
    await page.clock.runFor(32);
    if ((await page.locator(".qm-app").getAttribute("data-sidebar")) === "open") {
      await page.evaluate(() => qf().runAction("sidebar.toggle"));
      await page.clock.runFor(400);
      await page.waitForTimeout(400);
    }
    await expect(page.locator(".qm-app")).toHaveAttribute("data-sidebar", "closed");
    await page.clock.runFor(300);
    const before = (await shownItems(page)).length - 1;
    await page.evaluate(() => qf().runAction("sidebar.toggle"));
    await page.clock.runFor(50);
    const during = (await shownItems(page)).length;
    await page.clock.runFor(400);
    await page.waitForTimeout(500);
    await page.clock.runFor(32);
    expect((await shownItems(page)).length).toBe(during);
    expect(before).toBe(9);
    expect(during - 1).toBeLessThan(9);
  });
});

test.describe("menus and shortcuts", () => {
  test("ArrowLeft and ArrowRight move between enabled buttons, wrapping", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nbody\n" });
    await page.locator(".qm-editor__doc p").click();
    await bar(page).locator("[data-item=heading]").focus();
    await page.keyboard.press("ArrowRight");
    await expect(bar(page).locator("[data-item=task]")).toBeFocused();
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await expect(bar(page).locator("[data-item=more]")).toBeFocused();
    await page.keyboard.press("ArrowRight");
    await expect(bar(page).locator("[data-item=heading]")).toBeFocused();
  });

  test("the heading menu's Heading 2 writes a level-two heading", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nbody text\n" });
    await page.locator(".qm-editor__doc p").click();
    await bar(page).locator("[data-item=heading]").click();
    await page.locator(".qm-menu [role^=menuitem]", { hasText: "Heading 2" }).click();
    expect(await saved(page, "Note.md")).toBe("# Note\n\n## body text\n");
  });

  test("inside a table the table button opens the table menu; Row above is disabled in the header row", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\n| A | B |\n| --- | --- |\n| a1 | b1 |\n" });
    await page.locator(".qm-editor__doc th", { hasText: "A" }).click();
    await bar(page).locator("[data-item=table]").click();
    await expect(page.locator(".qm-menu [role^=menuitem]", { hasText: "Row above" })).toHaveAttribute("aria-disabled", "true");
    await expect(page.locator(".qm-menu [role^=menuitem]", { hasText: "Delete row" })).toHaveAttribute("aria-disabled", "true");
    await expect(page.locator(".qm-menu [role^=menuitem]", { hasText: "Unset header row" })).toBeVisible();
    await expect(page.locator(".qm-menu [role^=menuitem]", { hasText: "Set as header column" })).toBeVisible();
    await page.keyboard.press("Escape");
    await page.locator(".qm-editor__doc td", { hasText: "a1" }).click();
    await bar(page).locator("[data-item=table]").click();
    await expect(page.locator(".qm-menu [role^=menuitem]", { hasText: "Row above" })).not.toHaveAttribute("aria-disabled", "true");
  });

  test("Ctrl+B in the find field leaves the note alone; in the settings view the format shortcuts do nothing", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nplain words\n" });
    await selectText(page, "plain");
    await page.keyboard.press("Control+f");
    await expect(page.locator(".qm-find__input")).toBeFocused();
    await page.keyboard.press("Control+b");
    await page.keyboard.press("Escape");
    expect(await saved(page, "Note.md")).toBe("# Note\n\nplain words\n");
    await page.evaluate(() => qf().runAction("settings.open"));
    await expect(bar(page)).toHaveCount(0);
    expect(await page.evaluate(() => qf().runAction("format.bold", "key"))).toBe(false);
  });

  test("Ctrl+B on a selected word bolds it once", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nplain words\n" });
    await selectText(page, "plain");
    await page.keyboard.press("Control+b");
    expect(await saved(page, "Note.md")).toBe("# Note\n\n**plain** words\n");
    await expect(bar(page).locator("[data-item=bold]")).toHaveAttribute("aria-pressed", "true");
  });
});

test.describe("the link menu", () => {
  test("a link is set with the https form, shown again when reopened, and removed when cleared", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nsee the site now\n" });
    await selectText(page, "site");
    await bar(page).locator("[data-item=link]").click();
    const field = page.locator(".qm-linkmenu__field");
    await expect(field).toBeFocused();
    await page.keyboard.type("example.com");
    await page.keyboard.press("Enter");
    await expect(page.locator(".qm-linkmenu")).toHaveCount(0);
    expect(await saved(page, "Note.md")).toBe("# Note\n\nsee the [site](https://example.com) now\n");

    await selectText(page, "site");
    await page.evaluate(() => qf().runAction("format.link"));
    await expect(field).toHaveValue("https://example.com");
    await page.keyboard.press("Control+k");
    await expect(page.locator(".qm-pal")).toHaveCount(0);
    await field.fill("  ");
    await page.keyboard.press("Enter");
    expect(await saved(page, "Note.md")).toBe("# Note\n\nsee the site now\n");
  });

  test("a link set on a word ends with it: a period typed at its end stays after it", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nsee the site\n" });
    await selectText(page, "site");
    await bar(page).locator("[data-item=link]").click();
    await expect(page.locator(".qm-linkmenu__field")).toBeFocused();
    await page.keyboard.type("example.com");
    await page.keyboard.press("Enter");
    await expect(page.locator(".qm-linkmenu")).toHaveCount(0);
    await page.clock.runFor(32);
    await expect(page.locator(".qm-editor__doc")).toBeFocused();
    await page.keyboard.press("End");
    await page.keyboard.type(".");
    expect(await saved(page, "Note.md")).toBe("# Note\n\nsee the [site](https://example.com).\n");
  });

  test("Escape and a press outside cancel without touching the note", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nsee the site now\n" });
    await selectText(page, "site");
    await bar(page).locator("[data-item=link]").click();
    await page.keyboard.type("a.com");
    await page.keyboard.press("Escape");
    await expect(page.locator(".qm-linkmenu")).toHaveCount(0);
    await page.clock.runFor(32);
    await expect(page.locator(".qm-editor__doc")).toBeFocused();
    await bar(page).locator("[data-item=link]").click();
    await page.mouse.click(5, 700);
    await expect(page.locator(".qm-linkmenu")).toHaveCount(0);
    expect(await saved(page, "Note.md")).toBe("# Note\n\nsee the site now\n");
  });
});

test.describe("the picture picker", () => {
  test("the picture button opens a file input attached to the page with the accept list, gone once files are chosen", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nbody\n" });
    await page.locator(".qm-editor__doc p").click();
    const chooser = page.waitForEvent("filechooser");
    await bar(page).locator("[data-item=image]").click();
    const opened = await chooser;
    expect(opened.isMultiple()).toBe(true);
    await expect(page.locator("input.qm-picture-picker")).toHaveAttribute("accept", "image/png,image/jpeg,image/gif,image/webp,image/heic,.heic");
    await opened.setFiles([]);
    await expect(page.locator("input.qm-picture-picker")).toHaveCount(0);
  });

  test("in the title line the picture action opens nothing", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nbody\n" });
    await page.locator(".qm-editor__doc h1").click();
    await page.evaluate(() => qf().runAction("format.image"));
    await expect(page.locator("input.qm-picture-picker")).toHaveCount(0);
  });
});
