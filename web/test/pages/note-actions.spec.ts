// The note actions in the main window on the simulated workspace: word targets,
// copies, pins, tidying and opening the export.
import { expect, test, type Page } from "@playwright/test";
import { openNotes, storedFile } from "./support.ts";

interface Hooks {
  runAction(name: string, source?: string): boolean;
  hasAction(name: string): boolean;
  openNote(path: string): void;
  navigation(): { noteKey: number; notePath: string | null };
  failNext(method: string, code?: string, times?: number): void;
  calls: [string, unknown][];
}

declare global {
  // eslint-disable-next-line no-var
  var qa: () => Hooks;
}


async function start(page: Page, files: Record<string, string>): Promise<void> {
  await page.addInitScript(() => {
    window.qa = () => window.__quillmere as unknown as Hooks;
  });
  await openNotes(page, files);
}

const stored = storedFile;

const targets = async (page: Page) => JSON.parse((await stored(page, ".quillmere/state.json")) ?? "{}").targets ?? {};
const toast = (page: Page) => page.locator(".qm-toast__message");
const dialog = (page: Page) => page.locator(".qm-target");
const targetField = (page: Page) => dialog(page).locator("input");

async function selectText(page: Page, text: string): Promise<void> {
  await page.locator(".qm-editor__doc").click();
  await page.evaluate((needle) => {
    const walker = document.createTreeWalker(document.querySelector(".qm-editor__doc")!, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent!.indexOf(needle);
      if (at < 0) continue;
      window.getSelection()!.setBaseAndExtent(node, at, node, at + needle.length);
      return;
    }
    throw new Error(`no text ${needle}`);
  }, text);
  await page.clock.runFor(32);
}

test.describe("word targets", () => {
  test("full-width digits and comma set 12000; the row shows it; invalid values keep the dialog; empty removes it", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nfour words in here\n" });
    await page.keyboard.press("Control+k");
    await page.keyboard.type("Set word target");
    await page.keyboard.press("Enter");
    await expect(targetField(page)).toBeFocused();
    await page.keyboard.type("0");
    await page.keyboard.press("Enter");
    await expect(dialog(page).locator(".kd-field--invalid")).toHaveCount(1);
    await expect(targetField(page)).toHaveAttribute("aria-invalid", "true");
    await targetField(page).fill("１２，０００");
    await expect(targetField(page)).not.toHaveAttribute("aria-invalid", "true");
    await page.keyboard.press("Enter");
    await expect(dialog(page)).toHaveCount(0);
    await expect.poll(() => targets(page)).toEqual({ "Note.md": 12000 });
    await expect(page.locator(".qm-statusbar__count")).toContainText("/ 12,000 words");

    await page.evaluate(() => qa().runAction("note.target"));
    await expect(targetField(page)).toHaveValue("12000");
    await targetField(page).fill("");
    await page.keyboard.press("Enter");
    await expect.poll(() => targets(page)).toEqual({});
    await expect(page.locator(".qm-statusbar__count")).not.toContainText("/");
  });

  test("a title change followed at once by a target stores it under the new name", async ({ page }) => {
    await start(page, { "Old.md": "# Old\n\nbody\n" });
    await page.locator(".qm-editor__doc h1").click();
    await page.keyboard.press("End");
    await page.keyboard.type("er");
    await page.evaluate(() => qa().runAction("note.target"));
    await page.keyboard.type("500");
    await page.keyboard.press("Enter");
    await page.clock.runFor(1000);
    await expect.poll(() => targets(page)).toEqual({ "Older.md": 500 });
    await expect(toast(page)).toHaveCount(0);
  });

  test("a refused target shows one toast; Escape cancels without a request", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nbody\n" });
    await page.evaluate(() => qa().failNext("stateSetTarget"));
    await page.evaluate(() => qa().runAction("note.target"));
    await page.keyboard.type("500");
    await page.keyboard.press("Enter");
    await expect(toast(page)).toHaveText("Couldn’t set the word target");
    expect(await targets(page)).toEqual({});
    await page.evaluate(() => qa().runAction("note.target"));
    await page.keyboard.type("700");
    await page.keyboard.press("Escape");
    await expect(dialog(page)).toHaveCount(0);
    expect(await page.evaluate(() => qa().calls.filter(([method]) => method === "stateSetTarget").length)).toBe(1);
  });
});

test.describe("copies", () => {
  test.use({ permissions: ["clipboard-read", "clipboard-write"] });

  // A read that a write still under way overtakes ("Clipboard data has changed") reads again.
  async function clipboard(page: Page): Promise<{ html: string; text: string }> {
    return page.evaluate(async () => {
      for (let attempt = 1; ; attempt += 1) {
        try {
          const [item] = await navigator.clipboard.read();
          const read = async (type: string) => (item!.types.includes(type) ? (await item!.getType(type)).text() : "");
          return { html: await read("text/html"), text: await read("text/plain") };
        } catch (error) {
          if (attempt === 5 || !(error instanceof DOMException && error.name === "InvalidStateError")) throw error;
        }
      }
    });
  }

  test("Ctrl+Shift+C with two words selected copies just them, as one paragraph, with a text flavour", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\none two three four\n\nlast line\n" });
    await selectText(page, "two three");
    await page.keyboard.press("Control+Shift+c");
    await expect.poll(async () => (await clipboard(page)).text.trim()).toBe("two three");
    const { html } = await clipboard(page);
    expect(html).toContain("two three");
    expect(html).not.toContain("one");
    expect(html).not.toContain("last line");
    expect(html.match(/<p[\s>]/g) ?? []).toHaveLength(1);
    expect(html).toMatch(/<p[^>]*>two three<\/p>/);
  });

  test("copy for WeChat marks three list levels disc, circle and square", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\n- one\n  - two\n    - three\n" });
    await page.locator(".qm-editor__doc").click();
    await page.evaluate(() => qa().runAction("note.copyWeChat"));
    await expect.poll(async () => (await clipboard(page)).html).toContain("square");
    const { html } = await clipboard(page);
    const markers = [...html.matchAll(/list-style-type:\s*(\w+)/g)].map((match) => match[1]);
    expect(markers).toEqual(["disc", "circle", "square"]);
  });

  test("a failed clipboard write shows Couldn’t copy and changes nothing else", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nbody\n" });
    await page.evaluate(() => {
      navigator.clipboard.write = () => Promise.reject(new DOMException("denied", "NotAllowedError"));
    });
    await page.evaluate(() => qa().runAction("note.copyRich"));
    await expect(toast(page)).toHaveText("Couldn’t copy");
    expect(await stored(page, "Note.md")).toBe("# Note\n\nbody\n");
  });
});

test.describe("pins and tidying", () => {
  test("pinning through the action marks the sidebar row; a refused pin shows its toast", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\nbody\n", "Other.md": "# Other\n\nx\n" });
    const row = page.locator(".qm-row--note[data-path='Note.md'] .qm-row__pin");
    await expect(row).toHaveCount(0);
    await page.evaluate(() => qa().runAction("note.pin"));
    await expect(row).toHaveCount(1);
    await expect(page.locator(".qm-page__content[aria-label=Note]")).toHaveAttribute("data-pinned", "");
    await page.evaluate(() => qa().failNext("statePin"));
    await page.evaluate(() => qa().runAction("note.pin"));
    await expect(toast(page)).toHaveText("Couldn’t unpin the note");
    await expect(row).toHaveCount(1);
  });

  test("tidying with a selection changes only the selection, and one undo reverts it", async ({ page }) => {
    await start(page, { "Note.md": "# Note\n\n中文English混排\n\n中文English不动\n" });
    await selectText(page, "中文English混排");
    await page.evaluate(() => qa().runAction("note.tidy"));
    await page.clock.runFor(1000);
    await expect.poll(() => stored(page, "Note.md")).toBe("# Note\n\n中文 English 混排\n\n中文English不动\n");
    await page.keyboard.press("Control+z");
    await page.clock.runFor(1000);
    await expect.poll(() => stored(page, "Note.md")).toBe("# Note\n\n中文English混排\n\n中文English不动\n");
  });
});

test.describe("export", () => {
  const exportDialog = (page: Page) => page.locator(".qm-export[role=dialog]");
  // The note pages in the view once the leaving one has gone.
  const pages = async (page: Page) => {
    await page.clock.runFor(100);
    return page.locator(".qm-page__content").evaluateAll((nodes) => nodes.map((node) => node.getAttribute("aria-label")));
  };

  // The window starts on a page the newest note then replaces, and a leaving page unmounts only after its exit:
  // it must neither take back the export of the page that replaced it nor close that page's dialog.
  test("Ctrl+E over selected text opens one dialog on the note the window started with, and after switching notes; the palette lists Export…", async ({ page }) => {
    await start(page, { "Trip.md": "# Trip\n\nalong the river\n", "Other.md": "# Other\n\nx\n" });
    expect(await page.evaluate(() => qa().navigation().noteKey)).toBeGreaterThan(1);
    await selectText(page, "along the river");
    await page.keyboard.press("Control+e");
    await expect(exportDialog(page)).toHaveCount(1);
    await expect(exportDialog(page)).toContainText("Export");
    await page.keyboard.press("Escape");
    await page.clock.runFor(1000);
    await expect(exportDialog(page)).toHaveCount(0);

    // A dialog opened on one note closes when that note's page leaves, and the next page's export still opens.
    await page.evaluate(() => qa().openNote("Other.md"));
    await expect.poll(() => pages(page)).toEqual(["Other"]);
    await page.evaluate(() => qa().runAction("note.export"));
    await expect(exportDialog(page)).toHaveCount(1);
    await page.evaluate(() => qa().openNote("Trip.md"));
    await expect.poll(() => pages(page)).toEqual(["Trip"]);
    await expect(exportDialog(page)).toHaveCount(0);

    await page.keyboard.press("Control+k");
    await page.keyboard.type("Export");
    const row = page.locator("[role=option]", { hasText: "Export…" });
    await expect(row).toHaveCount(1);
    await page.keyboard.press("Enter");
    await expect(exportDialog(page)).toHaveCount(1);
  });
});
