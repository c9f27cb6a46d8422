// How the note page draws what a person writes: task items, the caret kept in view at the
// bottom of a full page, and a selected block.
import { expect, test, type Locator, type Page } from "@playwright/test";
import { openNotes, savedNote } from "./support.ts";

type Box = { x: number; y: number; width: number; height: number };
const box = async (locator: Locator): Promise<Box> => (await locator.boundingBox())!;

/** Puts the caret at the end of the note's last block. */
async function caretAtEnd(page: Page): Promise<void> {
  await page.locator(".qm-editor__doc").click();
  await page.keyboard.press("Control+End");
}

test.describe("task items", () => {
  for (const colorScheme of ["light", "dark"] as const) {
    test(`checkbox and text on one line, no bullet, ${colorScheme} theme`, async ({ page }) => {
      await page.emulateMedia({ colorScheme });
      await openNotes(page, { "Tasks.md": "# Tasks\n\n- [x] pack\n  - [ ] socks\n" }, 1200);
      await caretAtEnd(page);
      await page.keyboard.press("Enter");
      await page.keyboard.press("Shift+Tab");
      await page.keyboard.press("Shift+Tab");
      await page.keyboard.type("[ ] book the hotel");
      expect(await savedNote(page, "Tasks.md")).toBe("# Tasks\n\n- [x] pack\n  - [ ] socks\n\n* [ ] book the hotel\n");
      for (const text of ["pack", "socks", "book the hotel"]) {
        const item = page.locator(".qm-editor__doc ul[data-type=taskList] > li", { hasText: text }).last();
        const checkbox = await box(item.locator(":scope > label input[type=checkbox]"));
        const line = await box(item.locator(":scope > div > p").first());
        // One line: the checkbox lies within the text's line, before it.
        expect(checkbox.y, text).toBeGreaterThanOrEqual(line.y);
        expect(checkbox.y + checkbox.height, text).toBeLessThanOrEqual(line.y + line.height);
        expect(checkbox.x + checkbox.width, text).toBeLessThanOrEqual(line.x);
        expect(await item.evaluate((li) => getComputedStyle(li).listStyleType), text).toBe("none");
        expect(await item.evaluate((li) => getComputedStyle(li, "::marker").content), text).toMatch(/^(none|normal)$/);
      }
      // The nested item sits indented under its parent's text.
      const parentText = await box(page.locator(".qm-editor__doc ul[data-type=taskList] > li", { hasText: "pack" }).first().locator(":scope > div > p"));
      const nested = await box(page.locator(".qm-editor__doc ul[data-type=taskList] > li", { hasText: "socks" }).last().locator(":scope > label"));
      expect(nested.x).toBeGreaterThanOrEqual(parentText.x - 1);
      await page.screenshot({ path: test.info().outputPath(`tasks-${colorScheme}.png`) });
    });
  }
});
