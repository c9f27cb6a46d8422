// Rich editing in the main window on the simulated workspace: captures dropped between
// blocks, a list's own marker kept through copy and paste, and an HTML block emptied
// away and brought back.
import { expect, test, type Page } from "@playwright/test";
import { openNotes, savedNote, storedFile } from "./support.ts";

const NOTE = "# Note\n\nfirst\n\nsecond\n";
const CAPTURE = "Inbox/Buy milk.md";

/** Drags the capture's card onto the paragraph's upper or lower half, `modifier` held at the drop. */
async function dropCapture(page: Page, paragraph: string, half: "upper" | "lower", modifier?: "Alt" | "Control") {
  const card = page.locator(`.qm-frag[data-path="${CAPTURE}"]`);
  const target = page.locator(".qm-editor__doc p", { hasText: paragraph });
  // Hovering waits for the column to stop sliding in, so the press lands on the card.
  await card.hover();
  const to = (await target.boundingBox())!;
  const y = to.y + to.height * (half === "upper" ? 0.2 : 0.8);
  await page.mouse.down();
  await page.mouse.move(to.x + 10, y, { steps: 5 });
  if (modifier) await page.keyboard.down(modifier);
  await page.mouse.move(to.x + 12, y, { steps: 2 });
  await page.mouse.up();
  if (modifier) await page.keyboard.up(modifier);
}

test.describe("a capture dragged onto a paragraph", () => {
  for (const { half, modifier, note } of [
    { half: "upper", modifier: undefined, note: "# Note\n\nfirst\n\nBuy milk\n\nsecond\n" },
    { half: "lower", modifier: undefined, note: "# Note\n\nfirst\n\nsecond\n\nBuy milk\n" },
    { half: "lower", modifier: "Alt", note: "# Note\n\nfirst\n\nsecond\n\nBuy milk\n" },
    { half: "upper", modifier: "Control", note: "# Note\n\nfirst\n\nBuy milk\n\nsecond\n" },
  ] as const) {
    test(`${half} half${modifier ? `, ${modifier} held` : ""}`, async ({ page }) => {
      await openNotes(page, { "Note.md": NOTE, [CAPTURE]: "Buy milk\n" }, 1400);
      await page.evaluate(() => (window.__quillmere as unknown as { runAction(name: string): void }).runAction("panel.toggle"));
      // A card can be dragged once its text has loaded.
      await expect(page.locator(`.qm-frag[data-path="${CAPTURE}"] .qm-frag__text`)).toHaveText("Buy milk");
      await dropCapture(page, "second", half, modifier);
      await expect(page.locator(".qm-editor__doc p", { hasText: "Buy milk" })).toHaveCount(1);
      expect(await savedNote(page, "Note.md")).toBe(note);
      if (modifier) {
        await page.clock.runFor(1000);
        expect(await storedFile(page, CAPTURE)).toBe("Buy milk\n");
        await expect(page.locator(`.qm-frag[data-path="${CAPTURE}"]`)).toBeVisible();
        await expect(page.locator(".qm-toast")).toHaveCount(0);
      } else {
        await expect(page.locator(".qm-toast")).toBeVisible();
        await expect.poll(() => storedFile(page, CAPTURE)).toBeNull();
      }
    });
  }
});

test("a \"*\" list copied and pasted inside the editor keeps its marker", async ({ page }) => {
  await openNotes(page, { "Note.md": "# Note\n\n* one\n* two\n\nend\n" }, 1400);
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await page.locator(".qm-editor__doc li", { hasText: "one" }).click();
  await page.keyboard.press("Home");
  await page.keyboard.press("Shift+ArrowDown");
  await page.keyboard.press("Shift+End");
  await page.keyboard.press("Control+C");
  await page.locator(".qm-editor__doc p", { hasText: "end" }).click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Control+V");
  await expect(page.locator(".qm-editor__doc li")).toHaveCount(4);
  expect(await savedNote(page, "Note.md")).toBe("# Note\n\n* one\n* two\n\nend\n\n* one\n* two\n");
});

test("an HTML block emptied with Done is gone, and Escape right after brings it back", async ({ page }) => {
  const original = "# Note\n\nbefore\n\n<div class=\"box\">kept <b>as is</b></div>\n\nafter\n";
  await openNotes(page, { "Note.md": original }, 1400);
  await page.locator(".qm-raw").dblclick();
  const source = page.locator("textarea.qm-raw__source");
  await expect(source).toBeFocused();
  await source.fill("");
  await page.locator(".qm-raw__actions button", { hasText: "Done" }).click();
  await expect(page.locator(".qm-raw")).toHaveCount(0);
  expect(await savedNote(page, "Note.md")).toBe("# Note\n\nbefore\n\nafter\n");
  await page.keyboard.press("Escape");
  await expect(page.locator(".qm-raw")).toHaveCount(1);
  expect(await savedNote(page, "Note.md")).toBe(original);
});
