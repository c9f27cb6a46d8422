// The application menu and the window lifecycle as the application runs them,
// on the fake host: the tree the page installs, its live states, and the
// close, quit and language paths.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, pauseClock, seedLibrary, useFakeHost } from "./support.ts";

type Node = { kind: string; id?: string; text?: string; standard?: string; accelerator?: string; enabled?: boolean; checked?: boolean; items?: Node[] };

interface Fake {
  calls: { kind: string; name: string; payload?: unknown }[];
  script(name: string, answer: (payload: unknown) => unknown): void;
  appMenu(): Node[] | null;
  clickMenu(id: string): void;
  requestClose(): boolean;
}

interface Holds {
  holdNextAnswer(method: string): () => void;
}

declare global {
  // eslint-disable-next-line no-var
  var fake: () => Fake;
  // eslint-disable-next-line no-var
  var qmRelease: (() => void) | undefined;
}

const T0 = new Date("2025-03-01T09:00:00Z");

test.beforeEach(async ({ page }) => {
  await useFakeHost(page);
  await page.addInitScript(() => {
    window.fake = () => window.__qmFake as Fake;
  });
});

async function start(page: Page, files: Record<string, string>): Promise<void> {
  await seedLibrary(page, Object.fromEntries(Object.entries(files).map(([path, content], index) =>
    [path, { content, mtime: T0.getTime() - 60_000 - index * 1000 }])), ["Inbox"], null);
  await page.clock.install({ time: T0 });
  await page.goto("/index.html");
  await backendReady(page);
  await expect(page.locator(".qm-editor__doc")).toBeVisible();
  await page.waitForFunction(() => fake().appMenu() !== null);
  await pauseClock(page);
}

const menu = (page: Page) => page.evaluate(() => fake().appMenu()!);
const invoked = (page: Page, name: string) => page.evaluate((wanted) => fake().calls.filter((call) => call.kind === "invoke" && call.name === wanted), name);

function item(nodes: Node[], id: string): Node | undefined {
  for (const node of nodes) {
    if (node.id === id) return node;
    const inner = node.items ? item(node.items, id) : undefined;
    if (inner) return inner;
  }
  return undefined;
}

const files = (page: Page) => page.evaluate(() =>
  Object.keys((JSON.parse(localStorage.getItem("quillmere:mock:v1") ?? "{}") as { files?: object }).files ?? {}).sort());

const NOTE_PAGE_ITEMS = [
  "format.body", "format.h1", "format.bold", "format.codeBlock", "format.table", "table.headerRow", "table.delete",
  "note.pin", "note.export", "note.copyRich", "note.copyWeChat", "fragment.insert", "find.open", "find.next",
  "find.prev", "note.target", "note.tidy",
];

test("the Quillmere submenu, the settings view greying the note's items within 60 ms, a click running its action", async ({ page }) => {
  await start(page, { "A.md": "# A\n\nbody\n", "B.md": "# B\n" });
  const tree = await menu(page);
  expect(tree[0]).toMatchObject({ kind: "submenu", text: "Quillmere" });
  expect(tree[0]!.items!.filter((node) => node.kind !== "separator").map((node) => [node.text, node.accelerator ?? null])).toEqual([
    ["About Quillmere", null], ["Settings…", "CmdOrCtrl+Comma"], ["Quit Quillmere", "CmdOrCtrl+KeyQ"],
  ]);

  await page.evaluate(() => fake().clickMenu("settings.toggle"));
  await expect(page.locator(".qm-settings")).toBeAttached();
  await page.clock.runFor(60);
  const greyed = await menu(page);
  expect(NOTE_PAGE_ITEMS.filter((id) => item(greyed, id)?.enabled !== false)).toEqual([]);
  expect(item(greyed, "note.new")?.enabled).toBe(true);

  await page.evaluate(() => fake().clickMenu("settings.toggle"));
  await page.clock.runFor(500);
  await expect.poll(async () => {
    await page.clock.runFor(60);
    const back = await menu(page);
    return ["note.pin", "note.export", "note.tidy", "format.bold", "find.open"].filter((id) => item(back, id)?.enabled !== true);
  }).toEqual([]);
  // Ids that are not strings change nothing.
  await page.evaluate(() => (window.__qmFake as { emit(event: string, payload: unknown): void }).emit("quillmere://menu", { id: 7 }));
});

test("Chinese rebuilds the menu and sends the status-bar labels", async ({ page }) => {
  await start(page, { "A.md": "# A\n" });
  await page.keyboard.press("Control+Comma");
  await page.getByRole("radio", { name: "简体中文" }).click();
  await page.clock.runFor(100);
  await expect.poll(async () => (await menu(page)).slice(1, 3).map((node) => node.text)).toEqual(["文件", "编辑"]);
  expect((await invoked(page, "tray_labels")).at(-1)?.payload).toEqual({ args: { capture: "新速记", open: "打开 Quillmere", quit: "退出 Quillmere" } });
});

test("the menu's Search item and Ctrl+K within 100 ms toggle the palette once, in either order; 150 ms apart, twice", async ({ page }) => {
  await start(page, { "A.md": "# A\n" });
  const palette = page.locator(".qm-pal");
  const closed = () => expect(palette).toHaveCount(0);

  // The menu first: the open palette's own Ctrl+K is the same toggle from the keyboard.
  await page.evaluate(() => fake().clickMenu("palette.toggle"));
  await expect(palette).toBeVisible();
  await page.keyboard.press("Control+k");
  await page.clock.runFor(50);
  await expect(palette).toBeVisible();
  await page.clock.runFor(100);
  await page.keyboard.press("Control+k");
  await closed();

  // The keys first, then the menu's report of them.
  await page.clock.runFor(150);
  await page.keyboard.press("Control+k");
  await expect(palette).toBeVisible();
  await page.evaluate(() => fake().clickMenu("palette.toggle"));
  await page.clock.runFor(50);
  await expect(palette).toBeVisible();

  // Apart: the menu's item closes it.
  await page.clock.runFor(150);
  await page.evaluate(() => fake().clickMenu("palette.toggle"));
  await closed();
});

for (const shown of [true, false]) {
  test(`closing on a brand-new blank note ${shown ? "" : "before it is shown "}removes it and hides the window`, async ({ page }) => {
    await start(page, { "A.md": "# A\n\nbody\n" });
    // The listing that follows the creation, held: the file exists while the page still shows A.
    if (!shown) await page.evaluate(() => { window.qmRelease = (window.__quillmere as unknown as Holds).holdNextAnswer("treeList"); });
    await page.keyboard.press("Control+n");
    await expect.poll(() => files(page)).toEqual(["A.md", "Untitled.md"]);
    await page.clock.runFor(100);
    expect(await page.evaluate(() => fake().requestClose())).toBe(true);
    await page.clock.runFor(100);
    if (!shown) await page.evaluate(() => window.qmRelease!());
    await page.clock.runFor(100);
    await expect.poll(() => files(page)).toEqual(["A.md"]);
    await expect.poll(() => page.evaluate(() => fake().calls.filter((call) => call.name === "hide").length)).toBe(1);
  });
}

test("a relaunch discards a brand-new blank note after the flush, before app_relaunch", async ({ page }) => {
  await start(page, { "A.md": "# A\n\nbody\n" });
  await page.keyboard.press("Control+n");
  await expect.poll(() => files(page)).toEqual(["A.md", "Untitled.md"]);
  await page.evaluate(() => (window.__qmFake as { emit(event: string, payload: unknown): void }).emit("relaunch-requested", null));
  await page.clock.runFor(100);
  await expect.poll(async () => (await invoked(page, "app_relaunch")).length).toBe(1);
  const order = await page.evaluate(() => fake().calls.map((call) => call.name).filter((name) => ["note_discard_empty", "app_relaunch"].includes(name)));
  expect(order).toEqual(["note_discard_empty", "app_relaunch"]);
  expect(await files(page)).toEqual(["A.md"]);
});

test("Ctrl+Q twice sends one app_quit; after a refusal it is sent again", async ({ page }) => {
  await start(page, { "A.md": "# A\n" });
  await page.evaluate(() => {
    const answers: ((refuse: boolean) => void)[] = [];
    (window as unknown as { answerQuit: (refuse: boolean) => void }).answerQuit = (refuse) => answers.shift()!(refuse);
    fake().script("app_quit", () => new Promise((resolve, reject) => {
      answers.push((refuse) => (refuse ? reject({ code: "io", message: "refused" }) : resolve(null)));
    }));
  });
  const answerQuit = (refuse: boolean) => page.evaluate((value) => (window as unknown as { answerQuit: (refuse: boolean) => void }).answerQuit(value), refuse);
  await page.keyboard.press("Control+q");
  await page.keyboard.press("Control+q");
  await page.clock.runFor(100);
  await expect.poll(async () => (await invoked(page, "app_quit")).length).toBe(1);
  await answerQuit(true);
  await page.keyboard.press("Control+q");
  await page.clock.runFor(100);
  await expect.poll(async () => (await invoked(page, "app_quit")).length).toBe(2);
  await answerQuit(false);
  await page.keyboard.press("Control+q");
  await page.clock.runFor(3000);
  expect((await invoked(page, "app_quit")).length).toBe(2);
});

test("a table with a header row: the Table submenu reads Unset Header Row; the typewriter check follows the setting", async ({ page }) => {
  await start(page, { "A.md": "# A\n\n| h1 | h2 |\n| --- | --- |\n| c1 | c2 |\n" });
  await page.locator(".qm-editor__doc h1").click();
  // The table flags follow the caret once the frame that shows it is drawn.
  await page.clock.runFor(32);
  await expect.poll(async () => item(await menu(page), "table.headerRow")?.text).toBe("Set as Header Row");
  await page.locator(".qm-editor__doc td").first().click();
  await page.clock.runFor(32);
  await expect.poll(async () => item(await menu(page), "table.headerRow")?.text).toBe("Unset Header Row");
  expect(item(await menu(page), "view.typewriter")?.checked).toBe(false);
  await page.evaluate(() => fake().clickMenu("view.typewriter"));
  await expect.poll(async () => item(await menu(page), "view.typewriter")?.checked).toBe(true);
});
