// The library sidebar and the trash view on the simulated workspace.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, pauseClock, seedLibrary } from "./support.ts";

interface Hooks {
  calls: [string, unknown][];
  navigation(): { view: string; notePath: string | null };
  workspace(): { tree: { notes: { path: string }[]; folders: { path: string }[] } | null };
  failNext(method: string, code?: string, times?: number): void;
  hold(method: string): () => void;
  backend: Record<string, (args?: unknown) => Promise<unknown>>;
}

declare global {
  // eslint-disable-next-line no-var
  var qmLib: () => Hooks;
  // eslint-disable-next-line no-var
  var qmTrashRelease: (() => void) | undefined;
}

type Files = Record<string, string | { content: string; mtime: number }>;

/**
 * A saved simulated library; every file without a time is a minute older than the one before.
 * `paused` stops the page's clock once the window is ready, with motion reduced.
 */
async function openLibrary(
  page: Page, files: Files, extra: { dirs?: string[]; settings?: object; paused?: boolean } = {},
): Promise<void> {
  if (extra.paused) {
    // Without motion a toast that is replaced goes at once, with no frames to wait for.
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.clock.install();
  }
  await page.addInitScript(() => {
    window.qmLib = () => window.__quillmere as unknown as Hooks;
  });
  await seedLibrary(
    page,
    Object.fromEntries(Object.entries(files).map(([path, file], index) =>
      [path, typeof file === "string" ? { content: file, ago: 60000 * (index + 1) } : file])),
    ["Inbox", ...(extra.dirs ?? [])],
    extra.settings ? JSON.stringify(extra.settings) : null,
  );
  await page.goto("/index.html");
  await backendReady(page);
  await page.waitForFunction(() => typeof qmLib().navigation === "function" && qmLib().navigation().notePath !== null);
  if (extra.paused) await pauseClock(page);
}

const sidebar = (page: Page) => page.locator(".qm-sidebar");
const folderRow = (page: Page, path: string) => sidebar(page).locator(`[data-row="folder"][data-path="${path}"]`);
const noteRow = (page: Page, path: string) => sidebar(page).locator(`[data-row="note"][data-path="${path}"]`);
const topFolders = (page: Page) =>
  sidebar(page).locator(".qm-sidebar__list [data-row='folder'][data-depth='0']").evaluateAll(
    (rows) => rows.map((row) => (row as HTMLElement).dataset.path));
const callsOf = (page: Page, method: string) =>
  page.evaluate((name) => qmLib().calls.filter(([called]) => called === name).map(([, args]) => args), method);
const files = (page: Page) => page.evaluate(() => qmLib().workspace().tree?.notes.map((note) => note.path) ?? []);
const menuItem = (page: Page, label: string) => page.locator(".qm-menu [role^='menuitem']", { hasText: label });

/** The stored notes with their text, as the simulated workspace holds them after the last call. */
const stored = (page: Page) => page.evaluate(() => {
  const state = JSON.parse(localStorage.getItem("quillmere:mock:v1") ?? "{}") as { files?: Record<string, { content: string }> };
  return Object.fromEntries(Object.entries(state.files ?? {})
    .filter(([path]) => path.endsWith(".md"))
    .map(([path, record]) => [path, record.content]));
});

async function rowPopup(page: Page, row: ReturnType<typeof noteRow>, label: string): Promise<void> {
  await row.click({ button: "right" });
  await menuItem(page, label).first().click();
}

test.describe("tree", () => {
  test("folder order, the hidden top-level Inbox and the move targets", async ({ page }) => {
    await openLibrary(page, {
      "Chapter 10/a.md": "# A\n", "Chapter 2/a.md": "# A\n", "chapter 3/a.md": "# A\n", "Inbox/cap.md": "# Cap\n",
      "Work/Inbox/w.md": "# W\n", "top.md": "# Top\n",
    });
    expect(await topFolders(page)).toEqual(["Chapter 2", "chapter 3", "Chapter 10", "Work"]);
    await folderRow(page, "Work").locator(".qm-row__main").click();
    await expect(folderRow(page, "Work/Inbox")).toBeVisible();

    await sidebar(page).getByRole("button", { name: "Sort" }).click();
    await menuItem(page, "Title Z–A").click();
    await expect.poll(() => topFolders(page)).toEqual(["Work", "Chapter 10", "chapter 3", "Chapter 2"]);

    await noteRow(page, "top.md").click({ button: "right" });
    await menuItem(page, "Move to").click();
    const labels = await page.locator(".qm-menu [role='menuitem']").allTextContents();
    expect(labels).toContain("Notes");
    expect(labels.filter((label) => label === "Inbox")).toHaveLength(1); // only Work/Inbox
  });

  test("the filter matches the title as one piece and clearing it brings back the tree as it was", async ({ page }) => {
    await openLibrary(page, { "May.md": "# my plan for May\n", "Work/other.md": "# Other\n", "Inbox/plan.md": "# plan\n" });
    await folderRow(page, "Work").locator(".qm-row__main").click();
    await sidebar(page).getByRole("button", { name: "Search" }).click();
    const field = page.locator("#qm-sidebar-query");
    await expect(field).toBeFocused();
    await field.fill("  Plan ");
    await expect(sidebar(page).locator("[data-row='note']")).toHaveCount(1);
    await expect(noteRow(page, "May.md")).toBeVisible();
    await field.fill("plan may");
    await expect(sidebar(page).getByText("No notes match")).toBeVisible();
    await field.fill("");
    await expect(noteRow(page, "Work/other.md")).toBeVisible();
    await field.press("Escape");
    await expect(field).toHaveCount(0);
    await expect(sidebar(page).getByRole("button", { name: "Search" })).toBeFocused();
  });

  test("a folder renamed while expanded and selected stays so", async ({ page }) => {
    await openLibrary(page, { "top.md": "# Top\n", "Work/a.md": "# A\n" });
    await folderRow(page, "Work").locator(".qm-row__main").click();
    await rowPopup(page, folderRow(page, "Work"), "Rename");
    const field = sidebar(page).getByRole("textbox", { name: "Name" });
    await field.fill("Jobs");
    await field.press("Enter");
    await expect(folderRow(page, "Jobs")).toHaveAttribute("data-selected", "");
    await expect(noteRow(page, "Jobs/a.md")).toBeVisible();
  });

  test("renaming a note in place sends one change, and nothing for the same title, spaces or Escape", async ({ page }) => {
    await openLibrary(page, { "top.md": "# Top\n", "Work/a.md": "# Alpha\n" });
    await folderRow(page, "Work").locator(".qm-row__main").click();
    const field = sidebar(page).getByRole("textbox", { name: "Name" });
    for (const [text, key] of [["Alpha", "Enter"], ["   ", "Enter"], ["Other", "Escape"]] as const) {
      await rowPopup(page, noteRow(page, "Work/a.md"), "Rename");
      await field.fill(text);
      await field.press(key);
      await expect(field).toHaveCount(0);
    }
    expect(await callsOf(page, "noteSetTitle")).toEqual([]);
    await rowPopup(page, noteRow(page, "Work/a.md"), "Rename");
    await field.fill("Beta");
    await field.press("Enter");
    await expect(noteRow(page, "Work/Beta.md")).toBeVisible();
    expect(await callsOf(page, "noteSetTitle")).toEqual([{ path: "Work/a.md", line: "# Beta", stem: "Beta" }]);
  });
});

test.describe("renaming the open note", () => {
  test("goes through its title line: the caret stays in the body and the file follows the title", async ({ page }) => {
    await openLibrary(page, { "a.md": "# Alpha\n\nbody\n", "top.md": "# Top\n" });
    expect(await page.evaluate(() => qmLib().navigation().notePath)).toBe("a.md");
    await page.locator(".qm-editor__doc").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" more");
    await rowPopup(page, noteRow(page, "a.md"), "Rename");
    const field = sidebar(page).getByRole("textbox", { name: "Name" });
    await field.fill("Beta");
    await field.press("Enter");
    await expect(page.locator(".qm-editor__doc h1")).toHaveText("Beta");
    await expect(noteRow(page, "Beta.md")).toBeVisible();
    await page.locator(".qm-editor__doc").focus();
    await page.keyboard.type("!");
    await expect.poll(() => page.evaluate(() => {
      const state = JSON.parse(localStorage.getItem("quillmere:mock:v1") ?? "{}") as { files: Record<string, { content: string }> };
      return Object.fromEntries(Object.entries(state.files).filter(([path]) => path.endsWith(".md"))
        .map(([path, file]) => [path, file.content]));
    })).toEqual({ "Beta.md": "# Beta\n\nbody more!\n", "top.md": "# Top\n" });
    expect(await page.evaluate(() => qmLib().navigation().notePath)).toBe("Beta.md");
    expect(await callsOf(page, "noteSetTitle")).toEqual([]);
  });
});

test.describe("dragging rows", () => {
  // The toasts whose buttons these tests press last 5 s: the paused clock keeps them up however slow the presses.
  test("a note dropped on a folder moves, Undo moves it back; its own folder takes nothing", async ({ page }) => {
    await openLibrary(page, { "top.md": "# Top\n", "Reading list.md": "# Reading list\n", "Projects/p.md": "# P\n" }, { paused: true });
    await noteRow(page, "Reading list.md").dragTo(folderRow(page, "Projects"));
    const toast = page.locator(".qm-toast");
    await expect(toast.locator(".qm-toast__message")).toHaveText("Moved “Reading list” to Projects");
    await expect(toast.getByRole("button", { name: "Go" })).toBeVisible();
    expect(await files(page)).toContain("Projects/Reading list.md");
    await toast.getByRole("button", { name: "Undo" }).click();
    await expect.poll(() => files(page)).toContain("Reading list.md");

    // The first move expanded the folder.
    await noteRow(page, "Projects/p.md").dragTo(folderRow(page, "Projects"));
    await noteRow(page, "Projects/p.md").dragTo(sidebar(page).locator(".qm-sidebar__head"));
    await expect(page.locator(".qm-toast__message")).toHaveText("Moved “p” to Notes");
    expect(await callsOf(page, "noteMove")).toEqual([
      { path: "Reading list.md", dir: "Projects" }, { path: "Projects/Reading list.md", dir: "" }, { path: "Projects/p.md", dir: "" },
    ]);
  });

  test("Go opens the moved note, and is not offered when the moved note is the open one", async ({ page }) => {
    await openLibrary(page, { "a.md": "# A\n", "b.md": "# B\n", "Projects/p.md": "# P\n" }, { paused: true });
    expect(await page.evaluate(() => qmLib().navigation().notePath)).toBe("a.md");
    const toast = page.locator(".qm-toast");
    await noteRow(page, "b.md").dragTo(folderRow(page, "Projects"));
    await expect(toast.locator(".qm-toast__message")).toHaveText("Moved “b” to Projects");
    await toast.getByRole("button", { name: "Go" }).click();
    await expect.poll(() => page.evaluate(() => qmLib().navigation().notePath)).toBe("Projects/b.md");
    await noteRow(page, "Projects/b.md").dragTo(sidebar(page).locator(".qm-sidebar__head"));
    await expect(toast.locator(".qm-toast__message")).toHaveText("Moved “b” to Notes");
    await expect(toast.getByRole("button", { name: "Undo" })).toBeVisible();
    await expect(toast.getByRole("button", { name: "Go" })).toHaveCount(0);
  });

  // Synthetic drag events: after each place, which row (or the head) shows that it would take the drop.
  test("drop targets, hover expansion except over the dragged folder, and drag data that is not a row", async ({ page }) => {
    await page.clock.install({ time: new Date("2025-03-01T09:00:00Z") });
    await openLibrary(page, { "top.md": "# Top\n", "Projects/Sub/a.md": "# A\n", "Other/Deep/b.md": "# B\n" });
    await pauseClock(page);
    const drag = (kind: string, source: string, places: string[]) => page.evaluate(async ([from, at]) => {
      const transfer = new DataTransfer();
      const fire = (element: Element, type: string) =>
        element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      fire(document.querySelector(from)!, "dragstart");
      const accepted: (string | null)[] = [];
      for (const selector of at) {
        fire(document.querySelector(selector)!, "dragover");
        // The store's change is drawn in a microtask.
        for (let i = 0; i < 3; i += 1) await Promise.resolve();
        const accepting = document.querySelector(".qm-sidebar [data-drop]") as HTMLElement | null;
        accepted.push(accepting === null ? null : accepting.dataset.path ?? "head");
      }
      return accepted;
    }, [`.qm-sidebar [data-row="${kind}"][data-path="${source}"]`, places] as const);
    const end = (kind: string, source: string) => page.evaluate((from) => {
      document.querySelector(from)!.dispatchEvent(new DragEvent("dragend", { bubbles: true }));
    }, `.qm-sidebar [data-row="${kind}"][data-path="${source}"]`);

    expect(await drag("note", "top.md", [
      '[data-row="folder"][data-path="Projects"]', ".qm-sidebar__head", '[data-row="note"][data-path="top.md"]',
      '[data-row="folder"][data-path="Projects"] .qm-row__more', ".qm-sidebar__foot",
    ])).toEqual(["Projects", null, null, null, null]);
    await end("note", "top.md");
    // The head takes a note from inside a folder; its own folder does not.
    await folderRow(page, "Projects").locator(".qm-row__main").click();
    await folderRow(page, "Projects/Sub").locator(".qm-row__main").click();
    expect(await drag("note", "Projects/Sub/a.md", [
      ".qm-sidebar__head", '[data-row="folder"][data-path="Projects/Sub"]', '[data-row="folder"][data-path="Other"]',
    ])).toEqual(["head", null, "Other"]);
    await end("note", "Projects/Sub/a.md");
    await folderRow(page, "Projects").locator(".qm-row__main").click();

    // Over the dragged folder itself nothing expands; over another collapsed folder it does.
    await drag("folder", "Projects", ['[data-row="folder"][data-path="Projects"]']);
    await page.clock.runFor(1000);
    await expect(folderRow(page, "Projects").locator(".qm-row__main")).toHaveAttribute("aria-expanded", "false");
    await drag("folder", "Projects", ['[data-row="folder"][data-path="Other"]']);
    await page.clock.runFor(1000);
    await expect(folderRow(page, "Other/Deep")).toBeVisible();
    await end("folder", "Projects");

    // A drop whose data is not a row, with no drag under way, moves nothing.
    for (const data of ['{"kind":"trash","path":"top.md"}', '{"kind":"note","path":""}', "top.md"]) {
      await page.evaluate((text) => {
        const transfer = new DataTransfer();
        transfer.setData("application/x-quillmere-row", text);
        document.querySelector('.qm-sidebar [data-row="folder"][data-path="Projects"]')!
          .dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
      }, data);
    }
    await rowPopup(page, noteRow(page, "top.md"), "Pin");
    await expect(noteRow(page, "top.md").locator(".qm-row__pin")).toBeVisible();
    expect(await callsOf(page, "noteMove")).toEqual([]);
    expect(await callsOf(page, "folderMove")).toEqual([]);
  });

  test("hovering a dragged row over a collapsed folder expands it", async ({ page }) => {
    await openLibrary(page, { "top.md": "# Top\n", "Projects/Sub/a.md": "# A\n" });
    await noteRow(page, "top.md").hover();
    await page.mouse.down();
    await folderRow(page, "Projects").hover();
    await folderRow(page, "Projects").hover({ position: { x: 20, y: 10 } });
    await expect(folderRow(page, "Projects/Sub")).toBeVisible();
    await page.mouse.up();
  });

  test("a folder never goes into its own subfolder", async ({ page }) => {
    await openLibrary(page, { "top.md": "# Top\n", "Projects/Sub/a.md": "# A\n" });
    await folderRow(page, "Projects").locator(".qm-row__main").click();
    await folderRow(page, "Projects").dragTo(folderRow(page, "Projects/Sub"));
    await folderRow(page, "Projects").click({ button: "right" });
    await menuItem(page, "Move to").click();
    await expect(menuItem(page, "Sub")).toHaveAttribute("aria-disabled", "true");
    expect(await callsOf(page, "folderMove")).toEqual([]);
  });
});

test.describe("the open note's unsaved text", () => {
  // Saves fail while the row moves, so the text is still waiting when the path changes: its retries
  // must land at the new path, never bring the old file back beside it.
  for (const [name, drag, target, moved] of [
    ["moving the note", "Work/a.md", "Projects", "Projects/a.md"],
    ["moving its folder", "Work", "Projects", "Projects/Work/a.md"],
  ] as const) {
    test(`${name} while a save is failing keeps one file, at the new path, with the typed text`, async ({ page }) => {
      await openLibrary(page, { "Work/a.md": "# A\n\nbody\n", "Projects/p.md": "# P\n" });
      expect(await page.evaluate(() => qmLib().navigation().notePath)).toBe("Work/a.md");
      await page.evaluate(() => qmLib().failNext("noteSave", "io", 2));
      await page.locator(".qm-editor__doc").click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(" more");
      const row = drag === "Work" ? folderRow(page, drag) : noteRow(page, drag);
      if (!(await row.isVisible())) await folderRow(page, "Work").locator(".qm-row__main").click();
      await row.dragTo(folderRow(page, target));
      await expect(page.locator(".qm-toast__message")).toHaveText(/^Moved/);
      await expect.poll(() => stored(page), { timeout: 15_000 })
        .toEqual({ [moved]: "# A\n\nbody more\n", "Projects/p.md": "# P\n" });
      expect(await page.evaluate(() => qmLib().navigation().notePath)).toBe(moved);
    });
  }
});

test.describe("trash", () => {
  test("a deleted note is listed in the Trash and Put back restores its file", async ({ page }) => {
    await openLibrary(page, { "top.md": "# Top\n", "old.md": "# Old note\n" });
    await rowPopup(page, noteRow(page, "old.md"), "Delete");
    await expect(page.locator(".qm-toast__message")).toHaveText("Deleted");
    await expect(noteRow(page, "old.md")).toHaveCount(0);
    await sidebar(page).getByRole("button", { name: "Trash" }).click();
    const row = sidebar(page).locator("[data-row='trash']");
    await expect(row).toHaveText(/Old note/);
    await rowPopup(page, row, "Put back");
    await expect(sidebar(page).getByText("The Trash is empty")).toBeVisible();
    expect(await files(page)).toContain("old.md");
    await expect(sidebar(page).getByRole("button", { name: "Empty Trash" })).toBeDisabled();
  });

  test("Ctrl+Z on a sidebar row after Deleted restores the note once", async ({ page }) => {
    await openLibrary(page, { "top.md": "# Top\n", "old.md": "# Old\n" });
    await rowPopup(page, noteRow(page, "old.md"), "Delete");
    await expect(page.locator(".qm-toast__message")).toHaveText("Deleted");
    await noteRow(page, "top.md").locator(".qm-row__main").focus();
    await page.keyboard.press("Control+z");
    await expect(noteRow(page, "old.md")).toBeVisible();
    await page.keyboard.press("Control+z");
    await rowPopup(page, noteRow(page, "top.md"), "Delete");
    await expect(noteRow(page, "top.md")).toHaveCount(0);
    // The second Ctrl+Z found nothing to undo: one restore, sent before the later delete.
    expect((await callsOf(page, "trashRestore")).length).toBe(1);
  });

  // The typed text is still waiting to be saved when the note goes: a later retry must never
  // bring the file back at its old path. A flush that still fails refuses the delete; one that
  // gets through takes the typed text to the Trash with the note.
  for (const [failures, outcome] of [[3, "refused"], [1, "deleted"]] as const) {
    test(`deleting the open note after ${failures} failed save${failures === 1 ? "" : "s"}: ${outcome}, and 60 s later its text is in one place`, async ({ page }) => {
      await page.clock.install({ time: new Date("2025-03-01T09:00:00Z") });
      await openLibrary(page, { "a.md": "# A\n\nbody\n", "top.md": "# Top\n" });
      expect(await page.evaluate(() => qmLib().navigation().notePath)).toBe("a.md");
      await pauseClock(page);
      await page.evaluate((times) => qmLib().failNext("noteSave", "io", times), failures);
      await page.locator(".qm-editor__doc").click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(" more");
      await page.clock.runFor(600);
      await expect(page.locator(".qm-editor__failed")).toHaveText("Couldn’t save the note");
      await rowPopup(page, noteRow(page, "a.md"), "Delete");
      await expect(page.locator(".qm-toast__message"))
        .toHaveText(outcome === "refused" ? "Couldn’t delete the note" : "Deleted");
      await page.clock.runFor(60_000);
      const notes = await stored(page);
      if (outcome === "refused") {
        // The note is shown again, and its text reaches the file once saves work again.
        expect(notes).toEqual({ "a.md": "# A\n\nbody more\n", "top.md": "# Top\n" });
        expect(await page.evaluate(() => qmLib().navigation().notePath)).toBe("a.md");
        return;
      }
      const { items } = await page.evaluate(async () =>
        (await qmLib().backend.trashList!()) as { items: { id: string; path: string }[] });
      expect(items.map((entry) => entry.path)).toEqual(["a.md"]);
      expect(notes).toEqual({ "top.md": "# Top\n", [`.quillmere/Trash/${items[0]!.id}/files/a.md`]: "# A\n\nbody more\n" });
      expect(await page.evaluate(() => qmLib().navigation().notePath)).toBe("top.md");
    });
  }

  test("deleting the open note shows the newest other note outside Inbox", async ({ page }) => {
    await openLibrary(page, { "Inbox/new.md": "# Capture\n", "first.md": "# First\n", "second.md": "# Second\n" });
    expect(await page.evaluate(() => qmLib().navigation().notePath)).toBe("first.md");
    await rowPopup(page, noteRow(page, "first.md"), "Delete");
    await expect.poll(() => page.evaluate(() => qmLib().navigation().notePath)).toBe("second.md");
  });

  test("purging with Don't ask again stores the choice and the next purge asks nothing", async ({ page }) => {
    await openLibrary(page, { "top.md": "# Top\n", "a.md": "# A\n", "b.md": "# B\n" });
    await rowPopup(page, noteRow(page, "a.md"), "Delete");
    await rowPopup(page, noteRow(page, "b.md"), "Delete");
    await sidebar(page).getByRole("button", { name: "Trash" }).click();
    const rows = sidebar(page).locator("[data-row='trash']");
    await expect(rows).toHaveCount(2);
    const id = await rows.first().getAttribute("data-id");
    await rowPopup(page, rows.first(), "Delete for good");
    const dialog = page.getByRole("alertdialog");
    await dialog.getByRole("checkbox", { name: "Don’t ask again" }).check();
    await dialog.getByRole("button", { name: "Delete for good" }).click();
    await expect(rows).toHaveCount(1);
    expect(await callsOf(page, "settingsSet")).toEqual([{ confirmPermanentDelete: false }]);
    const trashFiles = await page.evaluate(async (trashId) =>
      Object.keys(JSON.parse(localStorage.getItem("quillmere:mock:v1") ?? "{}").files)
        .filter((path) => path.startsWith(`.quillmere/Trash/${trashId}/`)), id);
    expect(trashFiles).toEqual([]);
    await rowPopup(page, rows.first(), "Delete for good");
    await expect(rows).toHaveCount(0);
    await expect(dialog).toHaveCount(0);
  });

  test("Empty Trash always asks; Escape closes the Trash in the note view", async ({ page }) => {
    await openLibrary(page, { "top.md": "# Top\n", "a.md": "# A\n" }, { settings: { confirmPermanentDelete: false } });
    await rowPopup(page, noteRow(page, "a.md"), "Delete");
    await sidebar(page).getByRole("button", { name: "Trash" }).click();
    await sidebar(page).getByRole("button", { name: "Empty Trash" }).click();
    const dialog = page.getByRole("alertdialog");
    await expect(dialog).toHaveAttribute("data-kind", "empty");
    await dialog.getByRole("button", { name: "Empty Trash" }).click();
    await expect(sidebar(page).getByText("The Trash is empty")).toBeVisible();
    // With the sidebar closed, Escape leaves the Trash alone.
    await page.keyboard.press("Control+Shift+L");
    await expect(sidebar(page)).not.toHaveAttribute("data-open");
    await page.locator("body").press("Escape");
    await page.keyboard.press("Control+Shift+L");
    await expect(sidebar(page)).toHaveAttribute("data-open", "");
    await expect(sidebar(page).getByText("The Trash is empty")).toBeVisible();
    await page.locator("body").press("Escape");
    await expect(sidebar(page).getByRole("button", { name: "Trash" })).toBeVisible();
  });

  test("Empty Trash is disabled until the list has come", async ({ page }) => {
    await openLibrary(page, { "top.md": "# Top\n", "a.md": "# A\n" });
    await rowPopup(page, noteRow(page, "a.md"), "Delete");
    await expect(noteRow(page, "a.md")).toHaveCount(0);
    await page.evaluate(() => { window.qmTrashRelease = qmLib().hold("trashList"); });
    await sidebar(page).getByRole("button", { name: "Trash" }).click();
    const empty = sidebar(page).getByRole("button", { name: "Empty Trash" });
    await expect.poll(() => callsOf(page, "trashList")).toHaveLength(1);
    await expect(empty).toBeDisabled();
    await page.evaluate(() => window.qmTrashRelease!());
    await expect(sidebar(page).locator("[data-row='trash']")).toHaveCount(1);
    await expect(empty).toBeEnabled();
  });
});
