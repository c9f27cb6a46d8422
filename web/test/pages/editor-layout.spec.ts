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

test.describe("the caret at the bottom of a full page", () => {
  // A page of paragraphs taller than the window, so the last line sits at the view's bottom edge.
  const FULL = `# Long\n\n${Array.from({ length: 40 }, (_, i) => `Paragraph ${i + 1} of a page that runs past the window.`).join("\n\n")}\n`;
  // Room kept between the caret and the status row, as above the first line (24 px of page);
  // the line box measured here reaches a few pixels below the glyphs the editor scrolls by.
  const MARGIN = 20;

  /** How far the caret's line ends above the status row's top edge, and above the view's bottom edge. */
  const caretClearance = (page: Page) => page.evaluate(() => {
    const range = window.getSelection()!.getRangeAt(0).cloneRange();
    range.collapse(false);
    let caret = range.getClientRects()[0] ?? range.getBoundingClientRect();
    if (caret.height === 0) {
      // An empty line: the caret is drawn in the element that holds it.
      const node = range.startContainer;
      caret = (node instanceof Element ? node : node.parentElement!).getBoundingClientRect();
    }
    const status = document.querySelector(".qm-statusrow")!.getBoundingClientRect();
    const view = document.querySelector(".qm-view")!.getBoundingClientRect();
    return { aboveStatus: status.top - caret.bottom, aboveViewEnd: view.bottom - caret.bottom };
  });

  for (const [name, setup, keys] of [
    ["plain paragraphs", [] as string[], ["Enter", "L", "Enter", "M", "Enter", "N"]],
    ["Enter in a code block", ["Enter", ..."```", "Enter"], ["a", "Enter", "b", "Enter", "c", "Enter", "d", "Enter", "e"]],
    ["Tab through a new table", ["Enter", ..."| a | b |", "Enter"], ["Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "x"]],
  ] as const) {
    test(`${name}: the caret stays in view with a margin above the status row`, async ({ page }) => {
      await openNotes(page, { "Long.md": FULL }, 1200);
      await caretAtEnd(page);
      for (const key of setup) await page.keyboard.press(key);
      for (const key of keys) {
        await page.keyboard.press(key);
        const clearance = await caretClearance(page);
        expect(clearance.aboveStatus, `after ${key}`).toBeGreaterThanOrEqual(MARGIN);
        expect(clearance.aboveViewEnd, `after ${key}`).toBeGreaterThanOrEqual(MARGIN);
      }
      await page.screenshot({ path: test.info().outputPath(`caret-${name.replace(/\W+/g, "-")}.png`) });
    });
  }
});

test.describe("a selected block", () => {
  const NOTE = "# Refs\n\nSee [x][y] here.\n\n[y]: https://example.org\n\n<div>box</div>\n\nafter\n";

  /** The contrast ratio of two CSS colours (WCAG's formula), from what the engine computed. */
  const contrast = (page: Page, a: string, b: string) => page.evaluate(([first, second]) => {
    const luminance = (colour: string) => {
      const [r, g, b] = colour.match(/[\d.]+/g)!.slice(0, 3).map((v) => {
        const c = Number(v) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
    };
    const [hi, lo] = [luminance(first), luminance(second)].sort((x, y) => y - x);
    return (hi! + 0.05) / (lo! + 0.05);
  }, [a, b] as const);

  for (const colorScheme of ["light", "dark"] as const) {
    test(`is drawn selected in the ${colorScheme} theme, and a key goes beside it: a definition in use is deleted after a notice`, async ({ page }) => {
      await page.emulateMedia({ colorScheme });
      await openNotes(page, { "Refs.md": NOTE }, 1200);
      const notice = page.locator(".qm-editor__failed");
      const selected = page.locator(".qm-editor__doc .ProseMirror-selectednode");

      // Backspace at the start of the line after the HTML block selects the block; it shows so.
      await page.locator(".qm-editor__doc p", { hasText: "after" }).click();
      await page.keyboard.press("Home");
      await page.keyboard.press("Backspace");
      await expect(selected).toHaveCount(1);
      const drawn = await selected.evaluate((element) => {
        const style = getComputedStyle(element);
        const page = getComputedStyle(document.querySelector(".qm-page")!);
        return { style: style.outlineStyle, width: parseFloat(style.outlineWidth), colour: style.outlineColor, background: page.backgroundColor };
      });
      expect(drawn.style).toBe("solid");
      expect(drawn.width).toBeGreaterThanOrEqual(2);
      expect(await contrast(page, drawn.colour, drawn.background !== "rgba(0, 0, 0, 0)" ? drawn.background
        : await page.evaluate(() => getComputedStyle(document.body).backgroundColor))).toBeGreaterThanOrEqual(3);
      await page.screenshot({ path: test.info().outputPath(`selected-block-${colorScheme}.png`) });

      // A typed key goes beside the selected HTML block, on the side the caret came from.
      await page.keyboard.type("Z");
      expect(await savedNote(page, "Refs.md")).toBe("# Refs\n\nSee [x][y] here.\n\n[y]: https://example.org\n\nZ\n\n<div>box</div>\n\nafter\n");

      // The definition a link uses, selected by the arrow: a key goes beside it too, and
      // the first Delete only shows the notice.
      await page.keyboard.press("Home");
      await page.keyboard.press("ArrowUp");
      await expect(selected).toHaveCount(1);
      await page.keyboard.type("X");
      expect(await savedNote(page, "Refs.md")).toBe("# Refs\n\nSee [x][y] here.\n\nX\n\n[y]: https://example.org\n\nZ\n\n<div>box</div>\n\nafter\n");
      await expect(notice).toBeEmpty();
      await page.keyboard.press("ArrowDown");
      await expect(selected).toHaveCount(1);
      await page.keyboard.press("Delete");
      await expect(notice).toHaveText("Links still use this definition");
      await page.keyboard.press("Delete");
      expect(await savedNote(page, "Refs.md")).toBe("# Refs\n\nSee [x](https://example.org) here.\n\nX\n\nZ\n\n<div>box</div>\n\nafter\n");
    });
  }
});

