// Tables, format commands and the pop-up menu on the editor test page.
import { expect, test, type Page } from "@playwright/test";
import { openEditorPage } from "./support.ts";

interface EditorTest {
  editor: { commands: { focus(position?: unknown): boolean; setTextSelection(position: number): boolean }; state: { doc: { content: { size: number } } } };
  runFormat(command: string): boolean;
  formatState(): { heading: number; pressed: Record<string, boolean>; can: Record<string, boolean>; inTable: boolean; canTable: Record<string, boolean>; align: unknown; tableHeader: unknown; href: unknown };
  insertTable(): boolean;
  setLink(text: string): boolean;
  tableAction(action: string): boolean;
  cell(): { row: number; col: number; pos: number } | null;
  selection(): { type: string; pos?: number; anchor?: number };
  saved(): string;
  showPopup(x: number, y: number, labels: [string, boolean][]): unknown;
}

declare global {
  // eslint-disable-next-line no-var
  var __editorTest: EditorTest;
}

const saved = (page: Page) => page.evaluate(() => __editorTest.saved());
const cellOf = (page: Page) => page.evaluate(() => __editorTest.cell());

/** Puts the caret at the end of the text `needle` inside the editor. */
async function caretAfter(page: Page, needle: string): Promise<void> {
  await page.evaluate((text) => {
    const editor = __editorTest.editor as unknown as {
      state: { doc: { descendants(visit: (node: { isText: boolean; text?: string }, pos: number) => boolean | void): void } };
      commands: { focus(position: number): void };
    };
    let found = -1;
    editor.state.doc.descendants((node, pos) => {
      if (found < 0 && node.isText && node.text!.includes(text)) found = pos + node.text!.indexOf(text) + text.length;
    });
    if (found < 0) throw new Error(`no text ${text}`);
    editor.commands.focus(found);
  }, needle);
  // The editor takes the focus in the next frame; the caret must be where it was put.
  await page.evaluate(() => new Promise(requestAnimationFrame));
}

const TABLE = "Intro\n\n| A | B |\n| --- | --- |\n| a1 | b1 |\n| a2 | b2 |\n";

test.describe("inserting and changing tables", () => {
  test("a table inserted in an empty paragraph replaces it, caret in its first cell", async ({ page }) => {
    await openEditorPage(page, "First\n\nLast\n");
    await page.locator(".ProseMirror p", { hasText: "First" }).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => __editorTest.runFormat("table"))).toBe(true);
    expect(await cellOf(page)).toMatchObject({ row: 0, col: 0 });
    await page.keyboard.type("h");
    await expect.poll(() => saved(page)).toMatch(/^First\n+\| h \|  \|  \|\n\| --- \| --- \| --- \|\n\|  \|  \|  \|\n\|  \|  \|  \|\n+Last\n$/);
    await expect(page.locator(".ProseMirror > p")).toHaveText(["First", "Last"]);
  });

  test("inserting after a block keeps it, a table at the end gets a paragraph after it, and tables do not nest", async ({ page }) => {
    await openEditorPage(page, "Only line");
    await caretAfter(page, "Only");
    expect(await page.evaluate(() => __editorTest.insertTable())).toBe(true);
    expect(await page.evaluate(() => __editorTest.insertTable())).toBe(false);
    const text = await saved(page);
    expect(text.startsWith("Only line\n\n|  |  |  |\n| --- | --- | --- |")).toBe(true);
    expect(await page.locator(".ProseMirror > p").last().textContent()).toBe("");
  });

  test("Enter in the last row adds a row with the caret in the same column", async ({ page }) => {
    await openEditorPage(page, TABLE);
    await caretAfter(page, "b2");
    await page.keyboard.press("Enter");
    expect(await cellOf(page)).toMatchObject({ row: 3, col: 1 });
    await page.keyboard.type("b3");
    await caretAfter(page, "a1");
    await page.keyboard.press("Enter");
    expect(await cellOf(page)).toMatchObject({ row: 2, col: 0 });
    await page.keyboard.press("Shift+Enter");
    await expect.poll(() => saved(page)).toBe("Intro\n\n| A | B |\n| --- | --- |\n| a1 | b1 |\n| a2 | b2 |\n|  | b3 |\n");
  });

  test("Align center writes :---: and a second time takes it away; header-row refusals change nothing", async ({ page }) => {
    await openEditorPage(page, TABLE);
    await caretAfter(page, "b1");
    expect(await page.evaluate(() => __editorTest.tableAction("alignCenter"))).toBe(true);
    await expect.poll(() => saved(page)).toContain("| --- | :---: |");
    expect(await page.evaluate(() => __editorTest.tableAction("alignCenter"))).toBe(true);
    await expect.poll(() => saved(page)).toContain("| --- | --- |");

    await caretAfter(page, "B");
    const before = await saved(page);
    expect(await page.evaluate(() => __editorTest.formatState().canTable)).toMatchObject({ rowAbove: false, deleteRow: false, rowBelow: true });
    expect(await page.evaluate(() => [__editorTest.tableAction("rowAbove"), __editorTest.tableAction("deleteRow")])).toEqual([false, false]);
    expect(await saved(page)).toBe(before);
    await caretAfter(page, "a2");
    expect(await page.evaluate(() => __editorTest.tableAction("deleteRow"))).toBe(true);
    await expect.poll(() => saved(page)).toBe("Intro\n\n| A | B |\n| --- | --- |\n| a1 | b1 |\n");
  });

  test("pasting two lines into a cell gives one line", async ({ page }) => {
    await openEditorPage(page, TABLE);
    await caretAfter(page, "a1");
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "one\ntwo");
      document.querySelector(".ProseMirror")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await expect.poll(() => saved(page)).toContain("| a1one two | b1 |");
  });
});

test.describe("the table end", () => {
  test("ArrowRight at the end of the last cell, then typing, starts a paragraph after the table", async ({ page }) => {
    await openEditorPage(page, `${TABLE}\nAfter\n`);
    await caretAfter(page, "b2");
    await page.keyboard.press("ArrowRight");
    expect(await page.evaluate(() => __editorTest.selection().type)).toBe("qm-table-end");
    await expect(page.locator(".qm-table-caret")).toBeVisible();
    await page.keyboard.type("x");
    await expect.poll(() => saved(page)).toBe(`${TABLE}\nx\n\nAfter\n`);
  });

  test("Backspace at the table end deletes the table and Ctrl+Z brings it back", async ({ page }) => {
    await openEditorPage(page, `${TABLE}\nAfter\n`);
    await caretAfter(page, "After");
    await page.keyboard.press("Home");
    await page.keyboard.press("Backspace");
    expect(await page.evaluate(() => __editorTest.selection().type)).toBe("qm-table-end");
    await page.keyboard.press("Backspace");
    await expect.poll(() => saved(page)).toBe("Intro\n\nAfter\n");
    await page.keyboard.press("Control+z");
    await expect.poll(() => saved(page)).toBe(`${TABLE}\nAfter\n`);
  });

  test("a press beside the editor, level with a table, stands at its end", async ({ page }) => {
    await openEditorPage(page, `${TABLE}\nAfter\n`);
    const table = (await page.locator(".ProseMirror table").boundingBox())!;
    const editor = (await page.locator(".ProseMirror").boundingBox())!;
    await page.mouse.click(editor.x + editor.width + 30, table.y + table.height / 2);
    expect(await page.evaluate(() => __editorTest.selection())).toEqual({ type: "qm-table-end", pos: expect.any(Number) });
    await expect(page.locator(".ProseMirror")).toBeFocused();
  });

  test("a table alone in a quote leaves an empty paragraph behind, one in a list item just goes", async ({ page }) => {
    await openEditorPage(page, "> | A |\n> | --- |\n> | a |\n\n- | B |\n  | --- |\n  | b |\n");
    for (const cell of ["a", "b"]) {
      await caretAfter(page, cell);
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("Backspace");
    }
    await expect(page.locator(".ProseMirror table")).toHaveCount(0);
    await expect(page.locator(".ProseMirror blockquote > p")).toHaveCount(1);
    await expect(page.locator(".ProseMirror li > *")).toHaveCount(1);
  });
});

test.describe("grips and menus", () => {
  test("grips follow the hovered cell and tell whether their menu is open", async ({ page }) => {
    await openEditorPage(page, TABLE);
    const colGrip = page.locator(".qm-table-grip--col");
    const rowGrip = page.locator(".qm-table-grip--row");
    await expect(colGrip).toBeHidden();
    await page.locator(".ProseMirror td", { hasText: "b2" }).hover();
    await expect(colGrip).toBeVisible();
    await expect(rowGrip).toBeVisible();
    await expect(colGrip).toHaveAttribute("aria-expanded", "false");
    const cellBox = (await page.locator(".ProseMirror td", { hasText: "b2" }).boundingBox())!;
    const gripBox = (await colGrip.boundingBox())!;
    expect(Math.abs(gripBox.x + gripBox.width / 2 - (cellBox.x + cellBox.width / 2))).toBeLessThan(1);

    await colGrip.click();
    await expect(page.getByRole("menu")).toBeVisible();
    await expect(colGrip).toHaveAttribute("aria-expanded", "true");
    expect(await cellOf(page)).toMatchObject({ row: 2, col: 1 });
    await expect(page.getByRole("menuitem")).toHaveText(["Column left", "Column right", "Align left", "Align center", "Align right", "Delete column"]);
    await page.keyboard.press("Escape");
    await expect(page.getByRole("menu")).toHaveCount(0);
    await expect(colGrip).toHaveAttribute("aria-expanded", "false");
    await expect(page.locator(".ProseMirror")).toBeFocused();

    await page.locator(".ProseMirror th", { hasText: "A" }).hover();
    await rowGrip.click();
    await expect(page.getByRole("menuitem", { name: "Row above" })).toHaveAttribute("aria-disabled", "true");
    await rowGrip.click();
    await expect(page.getByRole("menu")).toHaveCount(0);
    await page.getByRole("button", { name: "Add row" }).click();
    expect(await cellOf(page)).toMatchObject({ row: 3, col: 0 });
  });

  test("a menu opened at the right edge stays 8 px inside; ArrowDown skips disabled items and wraps", async ({ page }) => {
    await openEditorPage(page, "Text");
    const width = page.viewportSize()!.width;
    await page.evaluate((x) => __editorTest.showPopup(x, 100, [["First", false], ["Second", false], ["Third", true], ["Fourth", true]]), width - 2);
    const menu = page.getByRole("menu");
    await expect(menu).toBeFocused();
    const box = (await menu.boundingBox())!;
    expect(box.x + box.width).toBe(width - 8);
    const active = () => menu.evaluate((element) =>
      document.getElementById(element.getAttribute("aria-activedescendant") ?? "")?.textContent ?? null);
    await page.keyboard.press("ArrowDown");
    expect(await active()).toBe("First");
    await page.keyboard.press("ArrowDown");
    expect(await active()).toBe("Second");
    await page.keyboard.press("ArrowDown");
    expect(await active()).toBe("First");
    await page.keyboard.press("ArrowUp");
    expect(await active()).toBe("Second");
    await page.keyboard.press("Enter");
    await expect(menu).toHaveCount(0);
    expect(await page.evaluate(() => (window as { chosen?: string }).chosen)).toBe("Second");
  });
});

test.describe("format commands", () => {
  test("h2 in a cell does nothing while Ctrl+B bolds", async ({ page }) => {
    await openEditorPage(page, TABLE);
    await caretAfter(page, "a1");
    const before = await saved(page);
    expect(await page.evaluate(() => __editorTest.runFormat("h2"))).toBe(false);
    expect(await page.evaluate(() => __editorTest.formatState().can.h2)).toBe(false);
    expect(await saved(page)).toBe(before);
    await page.keyboard.press("Shift+Home");
    await page.keyboard.press("Control+b");
    await expect.poll(() => saved(page)).toContain("| **a1** | b1 |");
  });

  test("links over a selection, changed, removed, and inserted at a caret without spreading", async ({ page }) => {
    await openEditorPage(page, "Body example.com after\n\nend\n");
    await caretAfter(page, "example.com");
    await page.evaluate(() => {
      const editor = __editorTest.editor as unknown as { state: { selection: { from: number } }; commands: { setTextSelection(range: { from: number; to: number }): void } };
      const end = editor.state.selection.from;
      editor.commands.setTextSelection({ from: end - "example.com".length, to: end });
    });
    expect(await page.evaluate(() => __editorTest.setLink("example.com"))).toBe(true);
    await expect.poll(() => saved(page)).toBe("Body [example.com](https://example.com) after\n\nend\n");
    await caretAfter(page, "exam");
    expect(await page.evaluate(() => __editorTest.formatState().href)).toBe("https://example.com");
    expect(await page.evaluate(() => __editorTest.setLink("notes.md"))).toBe(true);
    await expect.poll(() => saved(page)).toBe("Body [example.com](notes.md) after\n\nend\n");
    expect(await page.evaluate(() => __editorTest.setLink("  "))).toBe(true);
    await expect.poll(() => saved(page)).toBe("Body example.com after\n\nend\n");

    await caretAfter(page, "end");
    expect(await page.evaluate(() => __editorTest.setLink("www.x.org"))).toBe(true);
    await page.keyboard.type("!");
    await expect.poll(() => saved(page)).toBe("Body example.com after\n\nend[www.x.org](https://www.x.org)!\n");
  });

  test("in the title line nothing is pressed or possible", async ({ page }) => {
    await openEditorPage(page, "# Title\n\n**Bold** body\n");
    await caretAfter(page, "Bold");
    expect(await page.evaluate(() => __editorTest.formatState().pressed.bold)).toBe(true);
    await caretAfter(page, "Tit");
    const state = await page.evaluate(() => __editorTest.formatState());
    expect(Object.values(state.pressed).every((value) => value === false)).toBe(true);
    expect(Object.values(state.can).every((value) => value === false)).toBe(true);
    expect(state).toMatchObject({ heading: 0, inTable: false, align: null, tableHeader: null, href: null });
    expect(await page.evaluate(() => __editorTest.runFormat("bold"))).toBe(false);
  });
});
