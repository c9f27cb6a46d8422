// Rich editing in the main window on the simulated workspace: captures dropped between
// blocks, a list's own marker kept through copy and paste, an HTML block emptied away
// and brought back, and links that leave the note only when asked to.
import { expect, test, type Page } from "@playwright/test";
import { openNotes, savedNote, storedFile, useFakeHost } from "./support.ts";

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

/**
 * Opens a note and records every link the page sends out: to `window.open` in a browser tab,
 * through `open_link` inside the application (the fake host).
 */
async function openRecordingLinks(page: Page, where: "browser" | "application", note: string): Promise<() => Promise<string[]>> {
  if (where === "application") await useFakeHost(page);
  else {
    await page.addInitScript(() => {
      const opened: string[] = [];
      (window as unknown as { __opened: string[] }).__opened = opened;
      window.open = (url?: string | URL) => {
        opened.push(String(url));
        return null;
      };
    });
  }
  await openNotes(page, { "Note.md": note }, 1400);
  return () => page.evaluate((shell) => {
    if (!shell) return [...(window as unknown as { __opened: string[] }).__opened];
    const calls = (window as unknown as { __qmFake: { calls: { name: string; payload?: { url?: string } }[] } }).__qmFake.calls;
    return calls.filter((call) => call.name === "open_link").map((call) => String(call.payload?.url));
  }, where === "application");
}

test.describe("links", () => {
  for (const where of ["browser", "application"] as const) {
    test(`only Ctrl+click opens a web address, never a file name (${where})`, async ({ page, context }) => {
      const note = "# Note\n\nsee [site](example.com/docs) and [x](notes.md)\n";
      const opened = await openRecordingLinks(page, where, note);
      const requests: string[] = [];
      page.on("request", (request) => requests.push(request.url()));
      const url = page.url();
      // A bare address typed into the note becomes a link as the space after it is typed.
      await page.locator(".qm-editor__doc p").click();
      await page.keyboard.press("End");
      await page.keyboard.type(" www.example.org now");
      const typed = page.getByRole("link", { name: "www.example.org" });
      const written = page.getByRole("link", { name: "site" });
      const file = page.getByRole("link", { name: "x", exact: true });

      await typed.click({ position: { x: 20, y: 5 } });
      // A plain click places the caret in the link (its open button shows) and opens nothing.
      await expect(page.locator("button.qm-link-open")).toHaveCount(1);
      expect(await page.evaluate(() => getSelection()?.anchorNode?.parentElement?.closest("a")?.textContent)).toBe("www.example.org");
      await typed.click({ modifiers: ["Meta"] });
      expect(await opened()).toEqual([]);

      await typed.click({ modifiers: ["Control"] });
      await expect.poll(opened).toEqual(["https://www.example.org"]);
      await written.click({ modifiers: ["Control"] });
      await expect.poll(opened).toEqual(["https://www.example.org", "https://example.com/docs"]);
      await file.click({ modifiers: ["Control"] });
      await file.click();

      expect(await opened()).toEqual(["https://www.example.org", "https://example.com/docs"]);
      expect(page.url()).toBe(url);
      expect(context.pages()).toHaveLength(1);
      expect(requests.filter((request) => /example\.(org|com)|notes\.md/.test(request))).toEqual([]);
      expect(await savedNote(page, "Note.md"))
        .toBe("# Note\n\nsee [site](example.com/docs) and [x](notes.md) [www.example.org](https://www.example.org) now\n");
    });
  }

  test("the open button follows the link holding the caret and opens its address", async ({ page }) => {
    const opened = await openRecordingLinks(page, "application", "# Note\n\nsee [docs](https://x.org/a?b=1) then [x](notes.md) end\n");
    const button = page.locator("button.qm-link-open");
    await page.getByRole("link", { name: "docs" }).click();
    await expect(button).toHaveCount(1);
    // Right after the link, on its line.
    const link = (await page.getByRole("link", { name: "docs" }).boundingBox())!;
    const box = (await button.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(link.x + link.width - 1);
    expect(Math.abs(box.y + box.height / 2 - (link.y + link.height / 2))).toBeLessThan(link.height);
    await button.click();
    await expect.poll(opened).toEqual(["https://x.org/a?b=1"]);

    // A file name has no address to open; a caret outside every link shows no button.
    await page.getByRole("link", { name: "x", exact: true }).click();
    await expect(button).toHaveCount(0);
    await page.locator(".qm-editor__doc p").click({ position: { x: 2, y: 5 } });
    await expect(button).toHaveCount(0);
    expect(await opened()).toEqual(["https://x.org/a?b=1"]);
  });
});
