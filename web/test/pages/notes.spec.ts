// Writing a note in the main window on the simulated workspace: saving, failures,
// drafts, other programs' changes, renames and leaving. Time is Playwright's clock.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, pauseClock, useFakeHost } from "./support.ts";

interface Hooks {
  calls: [string, unknown][];
  navigation(): { view: string; notePath: string | null; noteKey: number; fresh: boolean };
  runAction(name: string, source?: string): boolean;
  openNote(path: string): void;
  failNext(method: string, code?: string, times?: number): void;
  hold(method: string): () => void;
  simulateExternalChange(paths?: string[]): void;
  simulateExternalWrite(path: string, content: string): void;
  simulateExternalRemove(path: string): void;
  backend: Record<string, (args?: unknown) => Promise<unknown>>;
}

declare global {
  // eslint-disable-next-line no-var
  var qn: () => Hooks;
}

const T0 = new Date("2025-03-01T09:00:00Z");
const DRAFT = "quillmere:note-draft:note:";

test.beforeEach(async ({ page }) => {
  await page.addInitScript(() => {
    window.qn = () => window.__quillmere as unknown as Hooks;
  });
});

/** A simulated library holding these notes, written once per test (reloads keep what the page did). */
async function seed(page: Page, files: Record<string, string>): Promise<void> {
  const base = T0.getTime() - 60_000;
  const entries = Object.entries(files).map(([path, content], index) => [path, { content, mtime: base - index * 1000 }]);
  await page.addInitScript((records) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    localStorage.setItem("quillmere:mock:v1", JSON.stringify({
      v: 1, root: "/tmp/library", rootExists: true, files: Object.fromEntries(records), dirs: ["Inbox"], settingsRaw: null,
    }));
  }, entries);
}

/** Opens the window on a clock that moves only when told. */
async function start(page: Page, files: Record<string, string>, query = ""): Promise<void> {
  await seed(page, files);
  await page.clock.install({ time: T0 });
  await page.goto(`/index.html${query}`);
  await backendReady(page);
  await expect(page.locator(".qm-editor__doc")).toBeVisible();
  await pauseClock(page);
}

/** The simulated workspace's files as stored after the last call. */
function files(page: Page): Promise<Record<string, string>> {
  return page.evaluate(() => {
    const state = JSON.parse(localStorage.getItem("quillmere:mock:v1") ?? "{}") as { files?: Record<string, { content: string }> };
    return Object.fromEntries(Object.entries(state.files ?? {})
      .filter(([path]) => path.endsWith(".md"))
      .map(([path, record]) => [path, record.content]));
  });
}

const saves = (page: Page) => page.evaluate(() => qn().calls.filter(([method]) => method === "noteSave").length);
const count = (page: Page, method: string) => page.evaluate((name) => qn().calls.filter(([called]) => called === name).length, method);
const draft = (page: Page, path: string) => page.evaluate((key) => localStorage.getItem(key), DRAFT + path);

/** Puts the caret at the end of the note's last block. */
async function caretAtEnd(page: Page): Promise<void> {
  await page.locator(".qm-editor__doc").click();
  await page.keyboard.press("Control+End");
}

test.describe("saving while typing", () => {
  test("nothing is saved during ten seconds of steady typing; one save 600 ms after the last key", async ({ page }) => {
    await start(page, { "A.md": "# A\n\nbody\n" });
    await caretAtEnd(page);
    for (let i = 0; i < 50; i += 1) {
      await page.keyboard.type("x");
      await page.clock.runFor(200);
    }
    expect(await saves(page)).toBe(0);
    await page.clock.runFor(399);
    expect(await saves(page)).toBe(0);
    await page.clock.runFor(1);
    await expect.poll(() => saves(page)).toBe(1);
    expect((await files(page))["A.md"]).toBe(`# A\n\nbody${"x".repeat(50)}\n`);
  });

  test("an input method composition saves nothing until it ends", async ({ page }) => {
    await start(page, { "A.md": "# A\n\nbody\n" });
    await caretAtEnd(page);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "にほ", selectionStart: 2, selectionEnd: 2 });
    await page.clock.runFor(3000);
    await cdp.send("Input.imeSetComposition", { text: "にほん", selectionStart: 3, selectionEnd: 3 });
    await page.clock.runFor(3000);
    expect(await saves(page)).toBe(0);
    await cdp.send("Input.insertText", { text: "日本" });
    await page.clock.runFor(1300);
    await expect.poll(() => saves(page)).toBe(1);
    expect((await files(page))["A.md"]).toBe("# A\n\nbody日本\n");
  });
});

test.describe("failed saves", () => {
  test("retries at +1, +3, +7, +15, +30 and +60 s, with the notice until one succeeds", async ({ page }) => {
    await start(page, { "A.md": "# A\n\nbody\n" });
    await page.evaluate(() => qn().failNext("noteSave", "io", 6));
    await caretAtEnd(page);
    await page.keyboard.type(" more");
    await page.clock.runFor(600);
    await expect.poll(() => saves(page)).toBe(1);
    const notice = page.locator(".qm-editor__failed");
    await expect(notice).toHaveText("Couldn’t save the note");
    let elapsed = 0;
    for (const [attempt, at] of [[2, 1000], [3, 3000], [4, 7000], [5, 15_000], [6, 30_000], [7, 60_000]] as const) {
      await page.clock.runFor(at - elapsed - 1);
      expect(await saves(page)).toBe(attempt - 1);
      await page.clock.runFor(1);
      await expect.poll(() => saves(page)).toBe(attempt);
      elapsed = at;
    }
    await expect(notice).toHaveText("");
    expect((await files(page))["A.md"]).toBe("# A\n\nbody more\n");
    expect(await draft(page, "A.md")).toBeNull();
  });

  test("a reload while failing restores the draft and saves it", async ({ page }) => {
    await start(page, { "A.md": "# A\n\nbody\n" });
    const stamp = await page.evaluate(async () => ((await qn().backend.noteRead!({ path: "A.md" })) as { stamp: string }).stamp);
    await page.evaluate(() => qn().failNext("noteSave", "io", 3));
    await caretAtEnd(page);
    await page.keyboard.type(" unsaved");
    await page.clock.runFor(600);
    await expect(page.locator(".qm-editor__failed")).toHaveText("Couldn’t save the note");
    const stored = JSON.parse((await draft(page, "A.md"))!) as { content: string; baseStamp: string };
    expect(stored).toMatchObject({ content: "# A\n\nbody unsaved\n", baseStamp: stamp });
    await page.reload();
    await expect(page.locator(".qm-editor__doc")).toContainText("body unsaved");
    await page.clock.runFor(100);
    await expect.poll(async () => (await files(page))["A.md"]).toBe("# A\n\nbody unsaved\n");
    await expect.poll(() => draft(page, "A.md")).toBeNull();
  });

  test("a reload 100 ms after typing loses nothing", async ({ page }) => {
    await start(page, { "A.md": "# A\n\nbody\n" });
    await caretAtEnd(page);
    await page.keyboard.type(" quick");
    await page.clock.runFor(100);
    await page.reload();
    await expect(page.locator(".qm-editor__doc")).toContainText("body quick");
    await page.clock.runFor(1000);
    await expect.poll(async () => (await files(page))["A.md"]).toBe("# A\n\nbody quick\n");
  });
});

test.describe("changes made by other programs", () => {
  const base = "# X\n\nHello\n";

  test("lines appended elsewhere while typing follow the typed text, with no copy", async ({ page }) => {
    await start(page, { "X.md": base });
    await caretAtEnd(page);
    await page.keyboard.type(" world");
    await page.evaluate((text) => qn().simulateExternalWrite("X.md", text), `${base}\nappended elsewhere\n`);
    await page.clock.runFor(1000);
    await expect.poll(async () => (await files(page))["X.md"]).toBe("# X\n\nHello world\n\nappended elsewhere\n");
    await expect(page.locator(".qm-editor__doc")).toContainText("appended elsewhere");
    expect(Object.keys(await files(page))).toEqual(["X.md"]);
  });

  test("after another program's change is shown, Markdown typed at a line's start still makes a heading and a list", async ({ page }) => {
    await start(page, { "X.md": base });
    await page.evaluate((text) => qn().simulateExternalWrite("X.md", text), `${base}\nother\n`);
    await page.clock.runFor(1000);
    await expect(page.locator(".qm-editor__doc")).toContainText("other");
    await caretAtEnd(page);
    await page.keyboard.press("Enter");
    await page.keyboard.type("## Head");
    await page.keyboard.press("Enter");
    await page.keyboard.type("- item");
    await page.clock.runFor(1000);
    await expect(page.locator(".qm-editor__doc h2")).toHaveText("Head");
    await expect.poll(async () => (await files(page))["X.md"]).toBe(`${base}\nother\n\n## Head\n\n- item\n`);
  });

  test("another change to the same line is kept as “X (conflict)”, which Go opens", async ({ page }) => {
    await start(page, { "X.md": base });
    await caretAtEnd(page);
    await page.keyboard.type(" world");
    await page.evaluate(() => qn().simulateExternalWrite("X.md", "# X\n\nHello there\n"));
    await page.clock.runFor(1000);
    await expect.poll(() => files(page)).toEqual({ "X.md": "# X\n\nHello world\n", "X (conflict).md": "# X\n\nHello there\n" });
    const toast = page.locator(".qm-toast");
    await expect(toast.locator(".qm-toast__message")).toHaveText("The other version is in “X (conflict)”");
    await toast.getByRole("button", { name: "Go" }).click();
    await expect.poll(() => page.evaluate(() => qn().navigation().notePath)).toBe("X (conflict).md");
  });

  test("a clean note shows the new text, and undo does not bring the old one back", async ({ page }) => {
    await start(page, { "X.md": base });
    await caretAtEnd(page);
    await page.evaluate(() => qn().simulateExternalWrite("X.md", "# X\n\nRewritten\n"));
    await page.clock.runFor(100);
    const doc = page.locator(".qm-editor__doc");
    await expect(doc).toContainText("Rewritten");
    await page.keyboard.press("Control+z");
    await page.clock.runFor(1000);
    await expect(doc).toContainText("Rewritten");
    await expect(doc).not.toContainText("Hello");
    expect((await files(page))["X.md"]).toBe("# X\n\nRewritten\n");
  });

  test("an empty file written outside does not take the unsaved text", async ({ page }) => {
    await start(page, { "X.md": base });
    await caretAtEnd(page);
    await page.keyboard.type(" world");
    await page.evaluate(() => qn().simulateExternalWrite("X.md", ""));
    await page.clock.runFor(1000);
    await expect.poll(async () => (await files(page))["X.md"]).toBe("# X\n\nHello world\n");
    await expect(page.locator(".qm-editor__doc")).toContainText("Hello world");
  });

  test("a note removed outside comes back where it was when typed in; with its folder gone, at the top", async ({ page }) => {
    await start(page, { "Projects/A.md": "# A\n\nbody\n", "B.md": "# B\n" });
    await page.evaluate(() => qn().openNote("Projects/A.md"));
    await expect(page.locator(".qm-editor__doc h1")).toHaveText("A");
    await page.evaluate(() => qn().simulateExternalRemove("Projects/A.md"));
    await page.clock.runFor(100);
    await caretAtEnd(page);
    await page.keyboard.type(" 1");
    await page.clock.runFor(1000);
    await expect.poll(async () => (await files(page))["Projects/A.md"]).toBe("# A\n\nbody 1\n");
    await page.evaluate(() => qn().simulateExternalRemove("Projects"));
    await page.clock.runFor(100);
    await page.keyboard.type("2");
    await page.clock.runFor(1000);
    await expect.poll(() => files(page)).toEqual({ "A.md": "# A\n\nbody 12\n", "B.md": "# B\n" });
    expect(await page.evaluate(() => qn().navigation().notePath)).toBe("A.md");
  });

  test("a change list re-reads the open note only when it is named or the list is empty", async ({ page }) => {
    await start(page, { "X.md": base, "other.md": "# other\n" });
    const reads = () => count(page, "noteRead");
    const before = await reads();
    await page.evaluate(() => qn().simulateExternalChange(["other.md"]));
    await page.clock.runFor(100);
    expect(await reads()).toBe(before);
    await page.evaluate(() => qn().simulateExternalChange([]));
    await page.clock.runFor(100);
    await expect.poll(reads).toBe(before + 1);
  });

  test("a note that cannot be read shows why and keeps no draft", async ({ page }) => {
    await start(page, { "X.md": base, "Y.md": "# Y\n" });
    await page.evaluate(() => {
      qn().failNext("noteRead");
      qn().openNote("Y.md");
    });
    const key = await page.evaluate(() => qn().navigation().noteKey);
    const shown = page.locator(`.qm-page[data-note-key="${key}"]`);
    await expect(shown.locator(".qm-editor__error")).toHaveText("Couldn’t open the note");
    await expect(shown.locator(".qm-editor__doc")).toHaveCount(0);
    expect(await draft(page, "Y.md")).toBeNull();
  });

  test.describe("a note another program turned into bytes that are not UTF-8 text", () => {
    // The simulated workspace holds such bytes as unpaired surrogates (Latin-1 "é" and a stray
    // byte pair, as Python's surrogateescape reads them); they are made and compared in the page,
    // since a text leaving it would have them replaced.
    const breakNote = (page: Page, path: string) => page.evaluate((at) =>
      qn().simulateExternalWrite(at, `caf${String.fromCharCode(0xdce9)} ${String.fromCharCode(0xdcff, 0xdcfe)}\n`), path);
    const untouched = (page: Page, path: string) => page.evaluate((at) => {
      const state = JSON.parse(localStorage.getItem("quillmere:mock:v1") ?? "{}") as { files: Record<string, { content: string }> };
      return state.files[at]?.content === `caf${String.fromCharCode(0xdce9)} ${String.fromCharCode(0xdcff, 0xdcfe)}\n`;
    }, path);
    /** The page of the note view now, while the one it replaced may still be fading out. */
    const shown = async (page: Page) => page.locator(`.qm-page[data-note-key="${await page.evaluate(() => qn().navigation().noteKey)}"]`);
    const copies = async (page: Page) => Object.fromEntries(Object.entries(await files(page)).filter(([path]) => path !== "X.md"));

    test("keeps the typed text as “X (conflict)”, names why, and later keys go into that one copy", async ({ page }) => {
      await start(page, { "W.md": base });
      // A title typed in this page: the copy is still not renamed after it when the page goes.
      await page.locator(".qm-editor__doc h1").click();
      await page.keyboard.press("End");
      await page.keyboard.press("Backspace");
      await page.keyboard.type("X");
      await page.keyboard.press("ArrowDown");
      await page.clock.runFor(1000);
      await expect.poll(() => files(page)).toEqual({ "X.md": base });
      await caretAtEnd(page);
      await page.keyboard.type(" world");
      await breakNote(page, "X.md");
      await page.clock.runFor(1000);
      await expect.poll(() => copies(page)).toEqual({ "X (conflict).md": "# X\n\nHello world\n" });
      const toast = page.locator(".qm-toast");
      await expect(toast.locator(".qm-toast__message")).toHaveText("“X” isn’t UTF-8 text any more; your text is in “X (conflict)”");
      await expect.poll(() => page.evaluate(() => qn().navigation().notePath)).toBe("X (conflict).md");
      await page.keyboard.type(" charlie");
      await page.clock.runFor(1000);
      await page.keyboard.type("!");
      await page.clock.runFor(1000);
      await expect.poll(() => copies(page)).toEqual({ "X (conflict).md": "# X\n\nHello world charlie!\n" });
      expect(await count(page, "noteCreate")).toBe(1);
      expect(await untouched(page, "X.md")).toBe(true);
      await expect(page.locator(".qm-editor__failed")).toHaveText("");
      expect([await draft(page, "X.md"), await draft(page, "X (conflict).md")]).toEqual([null, null]);
      await toast.getByRole("button", { name: "Go" }).click();
      await expect(page.locator(".qm-editor__doc")).toContainText("Hello world charlie!");
      await page.evaluate(() => qn().openNote("X.md"));
      await expect((await shown(page)).locator(".qm-editor__error")).toHaveText("Couldn’t open the note: it isn’t UTF-8 text");
      // The page of the copy has gone (its leaving renames a note from its title).
      await page.clock.runFor(3000);
      await expect(page.locator(".qm-page")).toHaveCount(1);
      await page.clock.runFor(1000);
      expect(await copies(page)).toEqual({ "X (conflict).md": "# X\n\nHello world charlie!\n" });
    });

    test("a copy that cannot be made names the reason; the draft left by a reload is shown and kept when the note opens again", async ({ page }) => {
      await start(page, { "X.md": base, "Y.md": "# Y\n" });
      await page.evaluate(() => qn().failNext("noteCreate"));
      await caretAtEnd(page);
      await page.keyboard.type(" world");
      await breakNote(page, "X.md");
      await page.clock.runFor(600);
      await expect(page.locator(".qm-editor__failed")).toHaveText("Couldn’t save the note: it isn’t UTF-8 text any more");
      expect(JSON.parse((await draft(page, "X.md"))!)).toMatchObject({ content: "# X\n\nHello world\n" });
      // Left and opened again while its save is failing: the text still waiting to be saved is shown.
      await page.evaluate(() => qn().openNote("Y.md"));
      await expect((await shown(page)).locator(".qm-editor__doc h1")).toHaveText("Y");
      await page.evaluate(() => qn().openNote("X.md"));
      await expect((await shown(page)).locator(".qm-editor__doc")).toContainText("Hello world");
      expect(await copies(page)).toEqual({ "Y.md": "# Y\n" });
      await page.reload();
      await expect(page.locator(".qm-editor__doc")).toContainText("Hello world");
      await page.clock.runFor(100);
      await expect.poll(() => copies(page)).toEqual({ "X (conflict).md": "# X\n\nHello world\n", "Y.md": "# Y\n" });
      await expect.poll(() => page.evaluate(() => qn().navigation().notePath)).toBe("X (conflict).md");
      await expect(page.locator(".qm-editor__failed")).toHaveText("");
      expect([await draft(page, "X.md"), await draft(page, "X (conflict).md")]).toEqual([null, null]);
      expect(await untouched(page, "X.md")).toBe(true);
    });
  });
});

test.describe("names, new notes and leaving", () => {
  test("a new title renames the file when the caret leaves the title line; the status row follows the typing", async ({ page }) => {
    await start(page, { "Old.md": "# Old\n\nbody\n" });
    const title = page.locator(".qm-editor__doc h1");
    await title.click();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Home");
    await page.keyboard.type("Plans: May/June");
    await expect(page.locator(".qm-statusbar__title")).toHaveText("Plans: May/June");
    await page.keyboard.press("ArrowDown");
    await page.clock.runFor(1000);
    await expect.poll(() => files(page)).toEqual({ "Plans May-June.md": "# Plans: May/June\n\nbody\n" });
    expect(await page.evaluate(() => qn().navigation().notePath)).toBe("Plans May-June.md");
  });

  test("undo and redo of a title change rename the file at once, with the caret still in the title line", async ({ page }) => {
    await start(page, { "Old.md": "# Old\n\nbody\n" });
    await page.locator(".qm-editor__doc h1").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" new");
    await page.keyboard.press("Enter");
    await page.clock.runFor(1000);
    await expect.poll(async () => Object.keys(await files(page))).toEqual(["Old new.md"]);
    const caretInTitle = () => page.evaluate(() => {
      const at = document.getSelection()?.anchorNode;
      return !!(at instanceof Element ? at : at?.parentElement)?.closest(".qm-editor__doc h1");
    });
    await page.keyboard.press("Control+z");
    await expect(page.locator(".qm-editor__doc h1")).toHaveText("Old");
    expect(await caretInTitle()).toBe(true);
    await page.clock.runFor(1000);
    await expect.poll(() => files(page)).toEqual({ "Old.md": "# Old\n\nbody\n" });
    expect(await caretInTitle()).toBe(true);
    await page.keyboard.press("Control+Shift+z");
    await expect(page.locator(".qm-editor__doc h1")).toHaveText("Old new");
    expect(await caretInTitle()).toBe(true);
    await page.clock.runFor(1000);
    await expect.poll(async () => Object.keys(await files(page))).toEqual(["Old new.md"]);
    expect(await caretInTitle()).toBe(true);
    expect(await page.evaluate(() => qn().navigation().notePath)).toBe("Old new.md");
  });

  test("body, title and Ctrl+N at once leave one file under the new name with the latest body", async ({ page }) => {
    await start(page, { "Old.md": "# Old\n\nbody\n" });
    await caretAtEnd(page);
    await page.keyboard.type(" more");
    await page.locator(".qm-editor__doc h1").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" and new");
    await page.keyboard.press("Control+n");
    await page.clock.runFor(3000);
    await expect.poll(() => files(page)).toEqual({ "Old and new.md": "# Old and new\n\nbody more\n", "Untitled.md": "" });
    const creates = await count(page, "noteCreate");
    await expect.poll(() => page.evaluate(() => qn().navigation().notePath)).toBe("Untitled.md");
    await page.keyboard.press("Control+n");
    await page.clock.runFor(3000);
    expect(await count(page, "noteCreate")).toBe(creates);
    expect(Object.keys(await files(page))).toContain("Untitled.md");
  });

  test.describe("keys typed right after Ctrl+N land in the new note, in order", () => {
    // The clock stands still: the note is not made and its editor not built until the clock moves.
    test("all of them before the note exists: title, Enter, a task item, Backspace, the arrows", async ({ page }) => {
      await start(page, { "A.md": "# A\n\nbody\n" });
      await caretAtEnd(page);
      await page.keyboard.press("Control+n");
      await page.keyboard.type("Tripp");
      await page.keyboard.press("Backspace");
      await page.keyboard.press("Enter");
      await page.keyboard.type("[ ] book the hotel");
      await page.keyboard.press("Enter");
      await page.keyboard.type("pack");
      await page.keyboard.press("ArrowUp");
      await page.keyboard.press("End");
      await page.keyboard.type(" now");
      await page.clock.runFor(3000);
      await expect.poll(() => files(page)).toEqual({ "A.md": "# A\n\nbody\n", "Trip.md": "# Trip\n\n- [ ] book the hotel now\n- [ ] pack\n" });
      expect(await page.evaluate(() => document.activeElement?.classList.contains("qm-editor__doc"))).toBe(true);
    });

    test("some before the note exists and the rest after its editor took the keyboard", async ({ page }) => {
      await start(page, { "A.md": "# A\n\nbody\n" });
      await caretAtEnd(page);
      const release = await page.evaluateHandle(() => qn().hold("noteCreate"));
      await page.keyboard.press("Control+n");
      await page.keyboard.type("Plan");
      await page.clock.runFor(500);
      await page.keyboard.type("s");
      await release.evaluate((go) => go());
      await page.clock.runFor(500);
      await expect.poll(() => page.evaluate(() => qn().navigation().notePath)).toBe("Untitled.md");
      await page.keyboard.press("Enter");
      await page.keyboard.type("first");
      await page.clock.runFor(3000);
      await expect.poll(() => files(page)).toEqual({ "A.md": "# A\n\nbody\n", "Plans.md": "# Plans\n\nfirst\n" });
    });

    test("a failed creation drops them and gives the keyboard back to the note that had it", async ({ page }) => {
      await start(page, { "A.md": "# A\n\nbody\n" });
      await caretAtEnd(page);
      const release = await page.evaluateHandle(() => qn().hold("noteCreate"));
      await page.evaluate(() => qn().failNext("noteCreate"));
      await page.keyboard.press("Control+n");
      await page.keyboard.type("for the new note");
      await release.evaluate((go) => go());
      await page.clock.runFor(1000);
      await expect(page.locator(".qm-toast__message")).toHaveText("Couldn’t create the note");
      await page.keyboard.type(" kept");
      await page.clock.runFor(1000);
      await expect.poll(() => files(page)).toEqual({ "A.md": "# A\n\nbody kept\n" });
    });
  });

  test.describe("leaving a blank new note", () => {
    test("removes its file", async ({ page }) => {
      await start(page, { "B.md": "# B\n" });
      await page.keyboard.press("Control+n");
      await expect.poll(() => page.evaluate(() => qn().navigation().notePath)).toBe("Untitled.md");
      await page.evaluate(() => qn().openNote("B.md"));
      await page.clock.runFor(2000);
      await expect.poll(() => files(page)).toEqual({ "B.md": "# B\n" });
    });

    test("keeps it when it is the only note outside Inbox", async ({ page }) => {
      await start(page, { "Inbox/c.md": "c\n" });
      await expect.poll(() => page.evaluate(() => qn().navigation().notePath)).toBe("Untitled.md");
      await page.evaluate(() => qn().openNote("Inbox/c.md"));
      await page.clock.runFor(2000);
      expect(await count(page, "noteDiscardEmpty")).toBe(0);
      expect(Object.keys(await files(page)).sort()).toEqual(["Inbox/c.md", "Untitled.md"]);
    });
  });

  test("Ctrl+Q waits two seconds for a held save, quits once, and the draft stays", async ({ page }) => {
    await useFakeHost(page);
    await start(page, { "A.md": "# A\n\nbody\n" });
    await page.evaluate(() => qn().hold("noteSave"));
    await caretAtEnd(page);
    await page.keyboard.type(" unsaved");
    const quits = () => page.evaluate(() =>
      (window as unknown as { __qmFake: { calls: { name: string }[] } }).__qmFake.calls.filter((call) => call.name === "app_quit").length);
    await page.keyboard.press("Control+q");
    await page.clock.runFor(1999);
    expect(await quits()).toBe(0);
    await page.clock.runFor(301);
    await expect.poll(quits).toBe(1);
    expect(JSON.parse((await draft(page, "A.md"))!)).toMatchObject({ content: "# A\n\nbody unsaved\n" });
    await page.keyboard.press("Control+q");
    await page.clock.runFor(3000);
    expect(await quits()).toBe(1);
  });

  test.describe("the host's quit request", () => {
    const quits = (page: Page) => page.evaluate(() =>
      (window as unknown as { __qmFake: { calls: { name: string }[] } }).__qmFake.calls.filter((call) => call.name === "app_quit").length);
    const emitQuit = (page: Page) => page.evaluate(() =>
      (window as unknown as { __qmFake: { emit(event: string, payload: unknown): void } }).__qmFake.emit("quit-requested", null));
    // The host's input marker, which follows the keys typed before the request: WebKitGTK's
    // F24, which Playwright cannot press. The page then gives the next task to what the keys
    // before it put off.
    const marker = async (page: Page) => {
      await page.evaluate(() => {
        const init = { key: "Unidentified", keyCode: 135, bubbles: true, cancelable: true };
        (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", init));
      });
      await page.clock.runFor(1);
    };

    test("saves what was just typed once the marker arrives, then quits once", async ({ page }) => {
      await useFakeHost(page);
      await start(page, { "A.md": "# A\n\nbody\n" });
      await caretAtEnd(page);
      await page.keyboard.type(" last words");
      await emitQuit(page);
      await marker(page);
      await expect.poll(() => quits(page)).toBe(1);
      expect((await files(page))["A.md"]).toBe("# A\n\nbody last words\n");
      await emitQuit(page);
      await marker(page);
      await page.clock.runFor(3000);
      expect(await quits(page)).toBe(1);
    });

    test("saves the keys that arrive after the request, before the marker", async ({ page }) => {
      await useFakeHost(page);
      await start(page, { "A.md": "# A\n\nbody\n" });
      await caretAtEnd(page);
      await page.keyboard.type(" zebra");
      await emitQuit(page);
      // Still on their way when the request overtook them.
      await page.keyboard.type("47");
      expect(await quits(page)).toBe(0);
      await marker(page);
      await expect.poll(() => quits(page)).toBe(1);
      expect((await files(page))["A.md"]).toBe("# A\n\nbody zebra47\n");
    });

    test("in a page without the focus, which no key reaches, saves and quits without the marker", async ({ page }) => {
      await useFakeHost(page);
      await start(page, { "A.md": "# A\n\nbody\n" });
      await caretAtEnd(page);
      await page.keyboard.type(" typed");
      await page.evaluate(() => {
        document.hasFocus = () => false;
      });
      await emitQuit(page);
      await expect.poll(() => quits(page)).toBe(1);
      expect((await files(page))["A.md"]).toBe("# A\n\nbody typed\n");
    });

    test("without the marker waits 2.8 seconds for it, saving each change at once", async ({ page }) => {
      await useFakeHost(page);
      await start(page, { "A.md": "# A\n\nbody\n" });
      await caretAtEnd(page);
      await emitQuit(page);
      await page.keyboard.type(" late");
      await page.clock.runFor(1);
      await expect.poll(async () => (await files(page))["A.md"]).toBe("# A\n\nbody late\n");
      await page.clock.runFor(2798);
      expect(await quits(page)).toBe(0);
      await page.clock.runFor(1);
      await expect.poll(() => quits(page)).toBe(1);
    });
  });
});

test.describe("counts and typewriter mode", () => {
  test("the status row counts the note's words, with the characters in the tooltip", async ({ page }) => {
    await start(page, { "T.md": "# T\n\nHello 世界\n" });
    const counted = page.locator(".qm-statusbar__count");
    await expect(counted).toHaveText("3 words");
    await expect(counted).toHaveAttribute("title", "7 characters without spaces");
  });

  test("the count follows the keys and the selection once their frame is drawn", async ({ page }) => {
    await start(page, { "T.md": "# T\n\nHello there\n" });
    const counted = page.locator(".qm-statusbar__count");
    await expect(counted).toHaveText("2 words");
    // The browser tells the editor of a moved selection in an event of its own, which may come
    // after a frame already ran: frames keep running until the count shows.
    const countOnceDrawn = () => expect.poll(async () => {
      await page.clock.runFor(100);
      return counted.textContent();
    });
    await caretAtEnd(page);
    await page.keyboard.type(" and more");
    await countOnceDrawn().toBe("4 words");
    await page.keyboard.press("Shift+Home");
    await countOnceDrawn().toBe("4 words selected");
    await page.keyboard.press("End");
    await page.keyboard.press("Backspace");
    await countOnceDrawn().toBe("4 words");
    await expect(counted).toHaveAttribute("title", "16 characters without spaces");
  });

  for (const reduced of [false, true]) {
    test(`typewriter mode holds the caret at 45 % of the view${reduced ? ", jumping under reduced motion" : ""}`, async ({ page }) => {
      if (reduced) await page.emulateMedia({ reducedMotion: "reduce" });
      const long = `# Long\n\n${Array.from({ length: 80 }, (_, i) => `Paragraph ${i + 1}.`).join("\n\n")}\n`;
      await start(page, { "Long.md": long });
      await page.evaluate(() => qn().runAction("view.typewriter"));
      await expect(page.locator(".qm-page[data-typewriter]")).toHaveCount(1);
      await caretAtEnd(page);
      await page.keyboard.type(" and on");
      const offset = () => page.evaluate(() => {
        const view = document.querySelector(".qm-view")!.getBoundingClientRect();
        const range = window.getSelection()!.getRangeAt(0).getBoundingClientRect();
        return (range.top + range.bottom) / 2 - (view.top + 0.45 * view.height);
      });
      if (reduced) {
        expect(Math.abs(await offset())).toBeLessThanOrEqual(2);
      } else {
        expect(Math.abs(await offset())).toBeGreaterThan(2);
        await page.clock.runFor(200);
        await expect.poll(async () => Math.abs(await offset())).toBeLessThanOrEqual(2);
      }
      await page.keyboard.type(" more");
      await page.clock.runFor(200);
      await expect.poll(async () => Math.abs(await offset())).toBeLessThanOrEqual(2);
    });
  }
});

test.describe("the note page around the text", () => {
  /** The page of the note shown now, once the page it replaced has faded out. */
  const shown = async (page: Page) => {
    await expect.poll(async () => {
      await page.clock.runFor(100);
      return page.locator(".qm-page").count();
    }).toBe(1);
    const key = await page.evaluate(() => qn().navigation().noteKey);
    const root = page.locator(`.qm-page.qm-editor[data-note-key="${key}"]`);
    await expect(root.locator(".qm-editor__doc")).toBeVisible();
    return { root, doc: root.locator(".qm-editor__doc") };
  };

  // What the note ends with decides where a press below it writes.
  const ENDINGS: [string, string, string][] = [
    ["a paragraph: at its end", "# A\n\nbody\n", "# A\n\nbodyZ\n"],
    ["a list: at the end of its last item", "# A\n\n- one\n- two\n", "# A\n\n- one\n- twoZ\n"],
    ["a rule: in a new paragraph after it", "# A\n\nbody\n\n---\n", "# A\n\nbody\n\n---\n\nZ\n"],
    ["a table: after the table", "# A\n\n| x | y |\n| --- | --- |\n| 1 | 2 |\n", "# A\n\n| x | y |\n| --- | --- |\n| 1 | 2 |\n\nZ\n"],
  ];
  for (const [what, note, saved] of ENDINGS) {
    test(`a press 100 px below the text of a note ending in ${what}`, async ({ page }) => {
      await start(page, { "A.md": note, "Other.md": "# Other\n" });
      // The focus is elsewhere first, so only the press can bring it to the note.
      await page.locator(".qm-sidebar input, .qm-sidebar button").first().focus();
      const { root, doc } = await shown(page);
      const last = await doc.evaluate((element) => element.lastElementChild!.getBoundingClientRect().bottom);
      const box = (await root.boundingBox())!;
      const y = last + 100;
      expect(y).toBeLessThan(box.y + box.height);
      await page.mouse.click(box.x + box.width / 2, y);
      await expect(doc).toBeFocused();
      await page.keyboard.type("Z");
      await page.clock.runFor(1000);
      await expect.poll(() => files(page)).toMatchObject({ "A.md": saved });
    });
  }

  test("a press below the text that types nothing leaves the file as it was", async ({ page }) => {
    await start(page, { "A.md": "# A\n\nbody\n\n---\n" });
    const { doc } = await shown(page);
    // Near the bottom of the view, far below the text.
    const box = (await page.locator(".qm-view").boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height - 20);
    await expect(doc).toBeFocused();
    await page.clock.runFor(2000);
    expect(await files(page)).toEqual({ "A.md": "# A\n\nbody\n\n---\n" });
  });

  test("a press level with the text or on a control is not taken", async ({ page }) => {
    await start(page, { "A.md": "# A\n\nfirst\n\nsecond\n" });
    const { doc } = await shown(page);
    await doc.locator("p", { hasText: "first" }).click();
    await page.keyboard.type("X");
    await page.clock.runFor(1000);
    await expect.poll(() => files(page)).toEqual({ "A.md": "# A\n\nfirstX\n\nsecond\n" });
  });

  test("each column is drawn with its alignment, header and body", async ({ page }) => {
    await start(page, { "T.md": "# T\n\n| Name | Size | Kind | Note |\n|:--|--:|:-:|---|\n| apple | 3 | fruit | ripe |\n" });
    const { doc } = await shown(page);
    const aligns = await doc.locator("table tr").evaluateAll((rows) =>
      rows.map((row) => [...row.children].map((cell) => getComputedStyle(cell).textAlign)));
    expect(aligns).toEqual([["left", "right", "center", "start"], ["left", "right", "center", "start"]]);
    // The alignment is drawn, not only stored: the right-aligned "3" hugs its cell's right edge.
    const gap = await doc.locator("td", { hasText: "3" }).evaluate((cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell.querySelector("p") ?? cell);
      return cell.getBoundingClientRect().right - range.getBoundingClientRect().right;
    });
    expect(gap).toBeLessThan(20);
  });
});
