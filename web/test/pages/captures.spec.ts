// The Captures column on the simulated workspace: the notes directly in Inbox as
// cards, edit in place, delete, the new-capture row, insert and drag through a
// stub capture host, and its texts in both languages.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, seedLibrary } from "./support.ts";

interface Hooks {
  runAction(name: string): void;
  navigation(): { notePath: string | null };
  openNote(path: string): void;
  backend: { noteRead(args: { path: string }): Promise<{ content: string }>; treeList(): Promise<{ notes: { path: string }[] }> };
  simulateExternalWrite(path: string, content: string): void;
  registerCaptureHost(host: { notePath(): string | null; view(): null; insertAtCaret(path: string): void }): () => void;
}

declare global {
  // eslint-disable-next-line no-var
  var qmCaptures: () => Hooks;
  // eslint-disable-next-line no-var
  var qmInserted: string[];
  // eslint-disable-next-line no-var
  var qmRemoveHost: (() => void) | undefined;
}

const MINUTE = 60_000;

/** A saved library whose files are `age` minutes old; the column is opened once the window is ready. */
async function openColumn(page: Page, files: Record<string, { content: string; age: number }>, lang = "en") {
  await page.addInitScript(() => {
    window.qmCaptures = () => window.__quillmere as unknown as Hooks;
    window.qmInserted = [];
  });
  await seedLibrary(
    page,
    Object.fromEntries(Object.entries(files).map(([path, file]) => [path, { content: file.content, ago: MINUTE * file.age }])),
    ["Inbox", "Inbox/Sub"],
    JSON.stringify({ language: lang }),
  );
  await page.goto("/index.html");
  await backendReady(page);
  await page.waitForFunction(() => typeof qmCaptures().navigation === "function" && qmCaptures().navigation().notePath !== null);
  await page.evaluate(() => qmCaptures().runAction("panel.toggle"));
  await expect(page.locator("aside.qm-panel")).toHaveAttribute("data-open", "");
}

const card = (page: Page, path: string) => page.locator(`.qm-frag[data-path="${path}"]`);
const cards = (page: Page) => page.locator(".qm-frags .qm-frag");
const readNote = (page: Page, path: string) =>
  page.evaluate((target) => qmCaptures().backend.noteRead({ path: target }).then((note) => note.content).catch(() => null), path);
const listed = (page: Page) =>
  page.evaluate(() => qmCaptures().backend.treeList().then((tree) => tree.notes.map((note) => note.path).sort()));

const LIBRARY = {
  "Note.md": { content: "# Note\n\nbody\n", age: 0 },
  "Inbox/Buy milk.md": { content: "Buy milk\n", age: 30 },
  "Inbox/Call the bank.md": { content: "Call the **bank**\n", age: 10 },
  "Inbox/Long one.md": { content: `${Array.from({ length: 12 }, (_, index) => `line ${index + 1}`).join("\n\n")}\n`, age: 20 },
  "Inbox/Sub/Not a capture.md": { content: "deep\n", age: 1 },
};

test("lists the notes directly in Inbox newest first, rendered and clamped, and leaves out the open note", async ({ page }) => {
  await openColumn(page, LIBRARY);
  await expect(cards(page)).toHaveCount(3);
  expect(await cards(page).evaluateAll((nodes) => nodes.map((node) => node.getAttribute("data-path"))))
    .toEqual(["Inbox/Call the bank.md", "Inbox/Long one.md", "Inbox/Buy milk.md"]);
  await expect(card(page, "Inbox/Call the bank.md").locator(".qm-frag__text strong")).toHaveText("bank");
  await expect(card(page, "Inbox/Long one.md").locator(".qm-frag__text")).toHaveAttribute("data-clamped", "");
  await expect(card(page, "Inbox/Buy milk.md").locator(".qm-frag__text")).not.toHaveAttribute("data-clamped", "");
  await expect(card(page, "Inbox/Buy milk.md").locator(".qm-frag__time")).toHaveText(/^\d\d:\d\d$|^Yesterday$/);
  await expect(card(page, "Inbox/Buy milk.md")).toHaveAttribute("aria-label", "Buy milk");

  await page.evaluate(() => qmCaptures().openNote("Inbox/Buy milk.md"));
  await expect(cards(page)).toHaveCount(2);
  await page.evaluate(() => qmCaptures().openNote("Note.md"));
  await expect(cards(page)).toHaveCount(3);
});

test("editing the first line renames a capture named after it; Escape cancels; a hand-picked name stays", async ({ page }) => {
  await openColumn(page, { ...LIBRARY, "Inbox/Groceries.md": { content: "Buy bread\n", age: 40 } });
  const milk = card(page, "Inbox/Buy milk.md");
  await milk.hover();
  await milk.getByRole("button", { name: "Edit" }).click();
  const field = page.locator("textarea.qm-frag__field");
  await expect(field).toBeFocused();
  await expect(field).toHaveValue("Buy milk");
  await page.keyboard.press("Escape");
  await expect(field).toHaveCount(0);
  await expect(milk).toBeFocused();

  await milk.getByRole("button", { name: "Edit" }).click();
  await page.keyboard.type(" and oats");
  await page.keyboard.press("Enter");
  await page.keyboard.type("from the shop");
  await page.keyboard.press("Control+Enter");
  await expect(card(page, "Inbox/Buy milk and oats.md")).toBeVisible();
  expect(await readNote(page, "Inbox/Buy milk and oats.md")).toBe("Buy milk and oats\nfrom the shop\n");
  expect(await readNote(page, "Inbox/Buy milk.md")).toBeNull();

  const groceries = card(page, "Inbox/Groceries.md");
  await groceries.hover();
  await groceries.getByRole("button", { name: "Edit" }).click();
  await page.keyboard.press("Control+A");
  await page.keyboard.type("Buy rye bread");
  await page.locator(".qm-panel__title").click();
  await expect(page.locator("textarea.qm-frag__field")).toHaveCount(0);
  expect(await readNote(page, "Inbox/Groceries.md")).toBe("Buy rye bread\n");
});

test("an edit never overwrites a capture changed on disk meanwhile, and emptying saves nothing", async ({ page }) => {
  await openColumn(page, LIBRARY);
  const milk = card(page, "Inbox/Buy milk.md");
  await milk.hover();
  await milk.getByRole("button", { name: "Edit" }).click();
  await page.keyboard.type(" today");
  await page.evaluate(() => qmCaptures().simulateExternalWrite("Inbox/Buy milk.md", "Buy milk and honey\n"));
  await page.keyboard.press("Control+Enter");
  await expect(page.locator(".qm-toast")).toContainText("Couldn’t save the capture");
  await expect(page.locator("textarea.qm-frag__field")).toHaveValue("Buy milk today");
  expect(await readNote(page, "Inbox/Buy milk.md")).toBe("Buy milk and honey\n");

  await page.keyboard.press("Escape");
  const bank = card(page, "Inbox/Call the bank.md");
  await bank.hover();
  await bank.getByRole("button", { name: "Edit" }).click();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.press("Control+Enter");
  await expect(page.locator("textarea.qm-frag__field")).toHaveCount(0);
  expect(await readNote(page, "Inbox/Call the bank.md")).toBe("Call the **bank**\n");
});

test("Delete moves the capture to the Trash and the focus to the card in its place", async ({ page }) => {
  await openColumn(page, LIBRARY);
  const long = card(page, "Inbox/Long one.md");
  // The open note's page is the capture host, so the card's actions are Insert, Edit, Delete.
  await expect(long).toHaveAttribute("aria-keyshortcuts", "Enter");
  await long.focus();
  for (const name of ["Insert at caret", "Edit", "Delete"]) {
    await page.keyboard.press("Tab");
    await expect(long.getByRole("button", { name })).toBeFocused();
  }
  await page.keyboard.press("Enter");
  await expect(cards(page)).toHaveCount(2);
  await expect(page.locator(".qm-toast")).toContainText("Deleted");
  await expect(card(page, "Inbox/Buy milk.md")).toBeFocused();
  expect(await listed(page)).not.toContain("Inbox/Long one.md");
  await page.keyboard.press("ArrowUp");
  await expect(card(page, "Inbox/Call the bank.md")).toBeFocused();
  await page.keyboard.press("ArrowUp");
  await expect(card(page, "Inbox/Call the bank.md")).toBeFocused();
});

test("the New capture row creates a capture in Inbox and stays open for the next one", async ({ page }) => {
  await openColumn(page, LIBRARY);
  await page.getByRole("button", { name: "New capture" }).click();
  const field = page.getByRole("textbox", { name: "New capture" });
  await expect(field).toBeFocused();
  await field.pressSequentially("Water the plants");
  await page.keyboard.press("Enter");
  await expect(card(page, "Inbox/Water the plants.md")).toBeVisible();
  await expect(field).toBeFocused();
  await expect(field).toHaveValue("");
  expect(await readNote(page, "Inbox/Water the plants.md")).toBe("Water the plants\n");
  await page.keyboard.press("Escape");
  await expect(page.getByRole("button", { name: "New capture" })).toBeVisible();
});

test("insert and drag go through the capture host; with none, Enter and Insert do nothing", async ({ page }) => {
  await openColumn(page, LIBRARY);
  const milk = card(page, "Inbox/Buy milk.md");
  await milk.hover();
  // The ready note page registers itself as the host; a host that comes and goes leaves none.
  await expect(milk.getByRole("button", { name: "Insert at caret" })).toHaveCount(1);
  await page.evaluate(() => {
    qmCaptures().registerCaptureHost({ notePath: () => "Note.md", view: () => null, insertAtCaret: () => {} })();
  });
  await expect(milk.getByRole("button", { name: "Insert at caret" })).toHaveCount(0);
  await milk.focus();
  await page.keyboard.press("Enter");
  expect(await page.evaluate(() => qmInserted)).toEqual([]);
  await expect(milk).not.toHaveAttribute("aria-keyshortcuts", "Enter");

  await page.evaluate(() => {
    window.qmRemoveHost = qmCaptures().registerCaptureHost({
      notePath: () => "Note.md",
      view: () => null,
      insertAtCaret: (path) => void qmInserted.push(path),
    });
  });
  await expect(milk).toHaveAttribute("aria-keyshortcuts", "Enter");
  await milk.focus();
  await page.keyboard.press("Enter");
  await milk.getByRole("button", { name: "Insert at caret" }).click();
  expect(await page.evaluate(() => qmInserted)).toEqual(["Inbox/Buy milk.md", "Inbox/Buy milk.md"]);

  await page.evaluate(() => {
    document.addEventListener("dragstart", (event) => {
      const node = event.target as HTMLElement;
      (window as unknown as { qmDrag: unknown }).qmDrag = {
        data: event.dataTransfer?.getData("application/x-quillmere-fragment"),
        effect: event.dataTransfer?.effectAllowed,
        root: document.documentElement.hasAttribute("data-qm-fragment-drag"),
        card: node.getAttribute("data-path"),
      };
    });
  });
  await milk.dragTo(page.locator(".qm-main"));
  expect(await page.evaluate(() => (window as unknown as { qmDrag: unknown }).qmDrag))
    .toEqual({ data: "Inbox/Buy milk.md", effect: "copyMove", root: true, card: "Inbox/Buy milk.md" });
  await expect(milk).not.toHaveAttribute("data-dragging", "");
  expect(await page.evaluate(() => document.documentElement.hasAttribute("data-qm-fragment-drag"))).toBe(false);
  await page.evaluate(() => window.qmRemoveHost?.());
  await expect(milk).not.toHaveAttribute("aria-keyshortcuts", "Enter");
});

test.describe("texts in both languages", () => {
  for (const [lang, texts] of [
    ["en", { title: "Capture", add: "New capture", insert: "Insert at caret", edit: "Edit", remove: "Delete", field: "Capture text", yesterday: "Yesterday" }],
    ["zh-Hans", { title: "速记", add: "新速记", insert: "插入到光标处", edit: "编辑", remove: "删除", field: "速记内容", yesterday: "昨天" }],
  ] as const) {
    test(lang, async ({ page }) => {
      const now = new Date();
      const minutesSinceMidnight = now.getHours() * 60 + now.getMinutes();
      await openColumn(page, { ...LIBRARY, "Inbox/Old.md": { content: "old\n", age: minutesSinceMidnight + 12 * 60 } }, lang);
      await page.evaluate(() => {
        qmCaptures().registerCaptureHost({ notePath: () => "Note.md", view: () => null, insertAtCaret: () => {} });
      });
      await expect(page.locator("aside.qm-panel")).toHaveAttribute("aria-label", texts.title);
      await expect(page.locator(".qm-panel__title")).toHaveText(texts.title);
      await expect(page.locator("ul.qm-frags")).toHaveAttribute("aria-label", texts.title);
      await expect(page.locator(".qm-add__label")).toHaveText(texts.add);
      const old = card(page, "Inbox/Old.md");
      await expect(old.locator(".qm-frag__time")).toHaveText(texts.yesterday);
      await expect(old.locator(".qm-frag__actions button")).toHaveCount(3);
      expect(await old.locator(".qm-frag__actions button").evaluateAll((nodes) => nodes.map((node) => node.getAttribute("aria-label"))))
        .toEqual([texts.insert, texts.edit, texts.remove]);
      await old.hover();
      await old.getByRole("button", { name: texts.edit }).click();
      await expect(page.locator("textarea.qm-frag__field")).toHaveAttribute("aria-label", texts.field);
    });
  }
});
