// The main window's shell in a browser, on the simulated workspace.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, pauseClock } from "./support.ts";

interface Hooks {
  calls: [string, unknown][];
  navigation(): { view: string; notePath: string | null; noteKey: number; fresh: boolean };
  workspace(): { status: string; tree: { notes: { path: string }[]; folders: { path: string }[] } | null };
  layout(): { sidebarOpen: boolean; panelOpen: boolean };
  runAction(name: string, source?: string): boolean;
  openNewestNote(): Promise<string | null>;
  reloadWorkspace(): Promise<void>;
  addWorkspaceChangeListener(listener: (paths: string[]) => void): () => void;
  holdNextAnswer(method: string): () => void;
  failNext(method: string, code?: string, times?: number): void;
  simulateExternalChange(paths?: string[]): void;
  simulateExternalWrite(path: string, content: string): void;
  backend: Record<string, (args?: unknown) => Promise<unknown>>;
}

declare global {
  interface Window {
    seen?: string[][];
    release?: () => void;
  }
  // Defined in the page by the init script below, for functions that run there.
  // eslint-disable-next-line no-var
  var qm: () => Hooks;
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(() => {
    window.qm = () => window.__quillmere as unknown as Hooks;
  });
});

/** Waits until the browser hooks and the first note are there. */
async function shellReady(page: Page): Promise<void> {
  await backendReady(page);
  await page.waitForFunction(() => {
    const quillmere = (window as unknown as { __quillmere?: Partial<Hooks> }).__quillmere;
    return typeof quillmere?.navigation === "function" && quillmere.navigation().notePath !== null;
  });
}

const calls = (page: Page) => page.evaluate(() => qm().calls.map(([method]) => method));
const count = async (page: Page, method: string) => (await calls(page)).filter((name) => name === method).length;
const navigation = (page: Page) => page.evaluate(() => qm().navigation());

/** A simulated library with the given notes, every one written at `mtime`. */
async function seedLibrary(page: Page, notes: Record<string, number>): Promise<void> {
  await page.addInitScript((files) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    localStorage.setItem("quillmere:mock:v1", JSON.stringify({
      v: 1,
      root: "/tmp/library",
      rootExists: true,
      files: Object.fromEntries(Object.entries(files).map(([path, mtime]) => [path, { content: `# ${path}\n`, mtime }])),
      dirs: ["Inbox"],
      settingsRaw: null,
    }));
  }, notes);
}

test.describe("start-up", () => {
  test("an empty library gets its Inbox, then one new note at the top, shown as fresh", async ({ page }) => {
    await page.goto("/index.html?fixture=empty");
    await shellReady(page);
    const order = await calls(page);
    expect(order.indexOf("workspaceInfo")).toBeLessThan(order.indexOf("treeList"));
    expect(order.filter((name) => name === "noteCreate")).toHaveLength(1);
    expect(await page.evaluate(() => qm().calls.find(([name]) => name === "noteCreate")?.[1]))
      .toEqual({ dir: "", stem: "Untitled", content: "" });
    expect(await navigation(page)).toMatchObject({ view: "note", notePath: "Untitled.md", fresh: true });
    const tree = await page.evaluate(() => qm().workspace().tree);
    expect(tree?.folders.map((folder) => folder.path)).toEqual(["Inbox"]);
    await expect(page.locator(".qm-statusbar__title")).toHaveText("Untitled");
  });

  test("the demo library opens its newest note outside Inbox on a page keyed by the note", async ({ page }) => {
    await page.goto("/index.html?fixture=demo");
    await shellReady(page);
    const shown = await navigation(page);
    expect(shown).toMatchObject({ notePath: "写作/少即是多.md", fresh: false });
    await expect(page.locator(".qm-statusbar__title")).toHaveText("少即是多");
    const pageElement = page.locator(`div.qm-page[data-note-key="${shown.noteKey}"]`);
    await expect(pageElement.locator(".qm-editor__doc h1")).toHaveText("少即是多");
    await expect(page.locator("div.qm-page")).toHaveCount(1);
    expect(await page.locator(".qm-sidebar").evaluate((element) => element.getBoundingClientRect().width)).toBe(232);
    expect(await page.locator(".qm-panel").evaluate((element) => element.getBoundingClientRect().width)).toBe(0);
    await page.getByRole("button", { name: "Capture" }).click();
    await expect.poll(() => page.locator(".qm-panel").evaluate((element) => element.getBoundingClientRect().width)).toBe(320);
  });

  test("of two notes written at the same time, the one whose path sorts first opens", async ({ page }) => {
    await seedLibrary(page, { "b.md": 1000, "B.md": 1000, "a.md": 999, "Inbox/z.md": 5000 });
    await page.goto("/index.html");
    await shellReady(page);
    expect((await navigation(page)).notePath).toBe("B.md");
  });

  test("two quick openNewestNote calls on an empty library create one note", async ({ page }) => {
    await seedLibrary(page, { "Inbox/capture.md": 1000, "only.md": 900 });
    await page.goto("/index.html");
    await shellReady(page);
    const created = await page.evaluate(async () => {
      const quillmere = qm();
      await quillmere.backend.noteTrash!({ path: "only.md" });
      await quillmere.reloadWorkspace();
      return Promise.all([quillmere.openNewestNote(), quillmere.openNewestNote()]);
    });
    expect(created).toEqual(["Untitled.md", "Untitled.md"]);
    expect(await count(page, "noteCreate")).toBe(1);
  });
});

test.describe("outside changes", () => {
  test.beforeEach(async ({ page }) => {
    await page.goto("/index.html?fixture=demo");
    await shellReady(page);
    await page.evaluate(() => {
      window.seen = [];
      qm().addWorkspaceChangeListener((paths) => window.seen!.push(paths));
    });
  });

  test("a change event and window focus each list once and tell the listeners", async ({ page }) => {
    const before = await count(page, "treeList");
    await page.evaluate(() => qm().simulateExternalChange(["a.md"]));
    await page.waitForFunction(() => window.seen!.length === 1);
    await expect.poll(() => count(page, "treeList")).toBe(before + 1);
    await page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
    await expect.poll(() => count(page, "treeList")).toBe(before + 2);
    expect(await page.evaluate(() => window.seen)).toEqual([["a.md"], []]);
  });

  test("changes while a listing is on its way wait for it, then list once", async ({ page }) => {
    const before = await count(page, "treeList");
    await page.evaluate(() => {
      window.release = qm().holdNextAnswer("treeList");
      qm().simulateExternalChange([]);
    });
    await page.waitForFunction(() => window.seen!.length === 1);
    await page.evaluate(() => qm().simulateExternalWrite("Arrived.md", "# Arrived\n"));
    await page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
    await page.waitForFunction(() => window.seen!.length >= 3);
    const listed = () => page.evaluate(() => qm().workspace().tree!.notes.some((note) => note.path === "Arrived.md"));
    expect(await count(page, "treeList")).toBe(before + 1);
    await page.evaluate(() => window.release!());
    await expect.poll(listed).toBe(true);
    expect(await count(page, "treeList")).toBe(before + 2);
  });
});

test.describe("auto-close", () => {
  const width = (page: Page, value: number) => page.setViewportSize({ width: value, height: 700 });
  const layout = (page: Page) => page.evaluate(() => qm().layout());

  test("closes the sidebar when both columns do not fit and reopens it with room to spare", async ({ page }) => {
    await width(page, 1400);
    await page.goto("/index.html?fixture=demo");
    await shellReady(page);
    await page.evaluate(() => qm().runAction("panel.toggle"));
    expect(await layout(page)).toEqual({ sidebarOpen: true, panelOpen: true });
    await width(page, 1000);
    await expect.poll(() => layout(page)).toEqual({ sidebarOpen: false, panelOpen: true });
    await expect(page.locator(".qm-app")).toHaveAttribute("data-sidebar", "closed");
    await width(page, 1055);
    await page.evaluate(() => new Promise(requestAnimationFrame));
    expect(await layout(page)).toEqual({ sidebarOpen: false, panelOpen: true });
    await width(page, 1056);
    await expect.poll(() => layout(page)).toEqual({ sidebarOpen: true, panelOpen: true });
    await expect(page.locator(".qm-app")).toHaveAttribute("data-sidebar", "open");
  });

  test("opening the sidebar at 1000 closes Captures; at 600 Captures closes itself and comes back from 784", async ({ page }) => {
    await width(page, 1000);
    await page.goto("/index.html?fixture=demo");
    await shellReady(page);
    await page.evaluate(() => qm().runAction("sidebar.toggle"));
    await page.evaluate(() => qm().runAction("panel.toggle"));
    expect(await layout(page)).toEqual({ sidebarOpen: false, panelOpen: true });
    await page.getByRole("button", { name: "Show sidebar" }).click();
    expect(await layout(page)).toEqual({ sidebarOpen: true, panelOpen: false });

    await width(page, 600);
    await expect.poll(() => layout(page)).toEqual({ sidebarOpen: false, panelOpen: false });
    await page.getByRole("button", { name: "Capture" }).click();
    expect(await layout(page)).toEqual({ sidebarOpen: false, panelOpen: false });
    await width(page, 783);
    await page.evaluate(() => new Promise(requestAnimationFrame));
    expect((await layout(page)).panelOpen).toBe(false);
    await width(page, 784);
    await expect.poll(() => layout(page)).toEqual({ sidebarOpen: false, panelOpen: true });
  });
});

test.describe("zoom", () => {
  const zoomVar = (page: Page) =>
    page.evaluate(() => document.documentElement.style.getPropertyValue("--qm-zoom"));
  const settingsSets = (page: Page) => count(page, "settingsSet");

  test("keys and buttons change the zoom, which survives a reload", async ({ page }) => {
    await page.goto("/index.html");
    await shellReady(page);
    await page.keyboard.press("Control+Equal");
    await expect(page.locator(".qm-zoom__value")).toHaveText("110%");
    expect(await zoomVar(page)).toBe("1.1");
    await page.getByRole("button", { name: "Zoom in" }).click();
    await expect(page.locator(".qm-zoom__value")).toHaveText("120%");
    await page.keyboard.press("Control+Minus");
    await page.getByRole("button", { name: "Zoom out" }).click();
    await page.keyboard.press("Control+Equal");
    await expect(page.locator(".qm-zoom__value")).toHaveText("110%");
    await expect.poll(() => page.evaluate(() => JSON.parse(localStorage.getItem("quillmere:mock:v1")!).settingsRaw))
      .toContain("\"zoom\": 110");
    await page.reload();
    await shellReady(page);
    await expect(page.locator(".qm-zoom__value")).toHaveText("110%");
    expect(await zoomVar(page)).toBe("1.1");
    await page.keyboard.press("Control+0");
    await expect(page.locator(".qm-zoom__value")).toHaveText("100%");
  });

  test("nothing is sent at the ends; held Ctrl+= repeats and held Ctrl+0 does not", async ({ page }) => {
    await page.goto("/index.html?fixture=demo");
    await shellReady(page);
    await page.keyboard.press("Control+0");
    await page.evaluate(() => new Promise(requestAnimationFrame));
    expect(await settingsSets(page)).toBe(0);

    await page.keyboard.down("Control");
    for (let press = 0; press < 12; press += 1) await page.keyboard.down("Equal");
    await page.keyboard.up("Equal");
    await expect(page.locator(".qm-zoom__value")).toHaveText("200%");
    await expect(page.getByRole("button", { name: "Zoom in" })).toBeDisabled();
    const atTop = await settingsSets(page);
    expect(atTop).toBe(10);
    await page.keyboard.press("Equal");
    await page.keyboard.down("Digit0");
    await page.keyboard.down("Digit0");
    await page.keyboard.up("Digit0");
    await page.keyboard.up("Control");
    await expect(page.locator(".qm-zoom__value")).toHaveText("100%");
    expect(await settingsSets(page)).toBe(atTop + 1);

    for (let press = 0; press < 5; press += 1) await page.getByRole("button", { name: "Zoom out" }).click();
    await expect(page.locator(".qm-zoom__value")).toHaveText("50%");
    await expect(page.getByRole("button", { name: "Zoom out" })).toBeDisabled();
    const atBottom = await settingsSets(page);
    await page.keyboard.press("Control+Minus");
    await page.evaluate(() => new Promise(requestAnimationFrame));
    expect(await settingsSets(page)).toBe(atBottom);
  });

  test("a refused zoom goes back and says so; the toast lasts 5 s, paused while hovered", async ({ page }) => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.clock.install();
    await page.goto("/index.html?fixture=demo");
    await shellReady(page);
    // From here on time moves only when the test says so.
    await pauseClock(page);
    await page.evaluate(() => qm().failNext("settingsSet"));
    await page.keyboard.press("Control+Equal");
    const toast = page.locator(".qm-toast");
    await expect(toast).toHaveText("Couldn’t save the setting");
    await expect(page.locator(".qm-zoom__value")).toHaveText("100%");
    expect(await zoomVar(page)).toBe("1");
    await page.clock.runFor(4900);
    await expect(toast).toBeVisible();
    await page.clock.runFor(200);
    await expect(toast).toHaveCount(0);

    await page.evaluate(() => qm().failNext("settingsSet"));
    await page.keyboard.press("Control+Equal");
    await expect(toast).toBeVisible();
    await page.clock.runFor(1000);
    await toast.hover();
    await page.clock.runFor(10_000);
    await expect(toast).toBeVisible();
    await page.mouse.move(5, 400);
    await page.clock.runFor(3900);
    await expect(toast).toBeVisible();
    await page.clock.runFor(200);
    await expect(toast).toHaveCount(0);
  });
});

test.describe("settings view and keys", () => {
  test("Ctrl+, toggles the settings view and Escape on a button there closes it, giving the focus back", async ({ page }) => {
    await page.goto("/index.html?fixture=demo");
    await shellReady(page);
    const captures = page.getByRole("button", { name: "Capture" });
    await captures.focus();
    await page.keyboard.press("Control+Comma");
    await expect(page.locator(".qm-settings")).toBeAttached();
    expect((await navigation(page)).view).toBe("settings");
    await page.keyboard.press("Control+Comma");
    expect((await navigation(page)).view).toBe("note");
    await expect(captures).toBeFocused();

    await captures.focus();
    await page.keyboard.press("Control+Comma");
    const back = page.getByRole("button", { name: "Back" });
    await back.focus();
    const findKey = await page.evaluate(() => {
      const event = new KeyboardEvent("keydown", { code: "KeyF", key: "f", ctrlKey: true, bubbles: true, cancelable: true });
      document.activeElement!.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(findKey).toBe(false);
    await page.keyboard.press("Escape");
    expect((await navigation(page)).view).toBe("note");
    await expect(captures).toBeFocused();
  });

  test("Escape does nothing outside the settings view, and Ctrl+Meta+N creates nothing", async ({ page }) => {
    await page.goto("/index.html?fixture=demo");
    await shellReady(page);
    const before = await navigation(page);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+Meta+KeyN");
    await page.evaluate(() => new Promise(requestAnimationFrame));
    expect(await count(page, "noteCreate")).toBe(0);
    expect(await navigation(page)).toEqual(before);
    await page.keyboard.press("Control+KeyN");
    await expect.poll(() => count(page, "noteCreate")).toBe(1);
    await expect.poll(async () => (await navigation(page)).notePath).toBe("写作/Untitled.md");
  });
});
