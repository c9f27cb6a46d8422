// A note too large to open on its own, on the simulated workspace: every opening
// of it shows a notice with its name and size until the person opens it anyway,
// and the rest of the window stays usable meanwhile.
import { expect, test, type Page } from "@playwright/test";
import { LARGE_NOTE_BYTES } from "../../main/editor/large-note.ts";
import { backendReady } from "./support.ts";

interface Hooks {
  calls: [string, unknown][];
  navigation(): { notePath: string | null };
  simulateExternalWrite(path: string, content: string): void;
  workspace(): { tree: { notes: { path: string; size: number }[] } | null };
}

declare global {
  // eslint-disable-next-line no-var
  var qln: () => Hooks;
}

const HOUR = 3600000;

/** A log of short paragraphs, `bytes` long in UTF-8 (all ASCII), whose last paragraph is "the end". */
function logNote(bytes: number): string {
  const tail = "the end\n";
  const line = "a short line of the log, one of many\n\n";
  const room = bytes - "# Log\n\n".length - tail.length;
  // The heading's trailing spaces make up the rest: they are no part of its text.
  return `# Log${" ".repeat(room % line.length)}\n\n${line.repeat(Math.floor(room / line.length))}${tail}`;
}

/** Opens the window on notes written the given hours ago (the smallest, the newest, opens at start). */
async function openLibrary(page: Page, files: Record<string, [string, number]>, search = ""): Promise<void> {
  const now = Date.now();
  await page.addInitScript((entries) => {
    window.qln = () => window.__quillmere as unknown as Hooks;
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    localStorage.setItem("quillmere:mock:v1", JSON.stringify({
      v: 1, root: "/tmp/library", rootExists: true, files: entries, dirs: ["Inbox"], settingsRaw: null,
    }));
  }, Object.fromEntries(Object.entries(files).map(([path, [content, hours]]) => [path, { content, mtime: now - hours * HOUR }])));
  await page.goto(`/index.html${search}`);
  await backendReady(page);
}

// The page shown is the last one: quick switches can leave pages that are leaving in the view
// a while longer.
const notice = (page: Page) => page.locator(".qm-view__page:last-child .qm-large");
const editorDoc = (page: Page) => page.locator(".qm-editor__doc");
const noteRow = (page: Page, path: string) => page.locator(`.qm-sidebar [data-row="note"][data-path="${path}"]`);
const reads = (page: Page, path: string) =>
  page.evaluate((name) => qln().calls.filter(([method, args]) => method === "noteRead" && (args as { path: string }).path === name).length, path);

async function openInPalette(page: Page, query: string, path: string): Promise<void> {
  await page.keyboard.press("Control+k");
  await page.keyboard.type(query);
  await expect(page.locator(`.qm-pal [role="option"][data-id="note-${path}"]`)).toBeVisible();
  await page.keyboard.press("Enter");
  await expect(page.locator(".qm-pal")).toHaveCount(0);
}

test("the newest note over the limit is held at start, after a trash and on a click, until Open anyway", async ({ page }) => {
  await openLibrary(page, {
    "Log.md": [logNote(LARGE_NOTE_BYTES), 1],
    "Plan.md": ["# Plan\n\nfirst step\n", 2],
    "Old.md": ["# Old\n\nkept\n", 3],
  });
  await expect(notice(page)).toContainText(`“Log” is 2.1 MB, too large to open on its own`);
  await expect(notice(page)).toHaveAttribute("aria-label", "Log");
  await expect(editorDoc(page)).toHaveCount(0);
  expect(await reads(page, "Log.md")).toBe(0);

  // Another note opens from the palette and from the sidebar while it is held.
  await openInPalette(page, "plan", "Plan.md");
  await expect(editorDoc(page).locator("h1")).toHaveText(["Plan"]);
  await noteRow(page, "Old.md").click();
  await expect(editorDoc(page).locator("h1")).toHaveText(["Old"]);

  // A deliberate click on it asks too.
  await noteRow(page, "Log.md").click();
  await expect(notice(page)).toBeVisible();
  await expect(editorDoc(page)).toHaveCount(0);

  // After a trash, the newest note left is the held one.
  await openInPalette(page, "plan", "Plan.md");
  await noteRow(page, "Plan.md").click({ button: "right" });
  await page.locator(".qm-menu [role^='menuitem']", { hasText: "Delete" }).first().click();
  await expect.poll(() => page.evaluate(() => qln().navigation().notePath)).toBe("Log.md");
  await expect(notice(page)).toBeVisible();
  expect(await reads(page, "Log.md")).toBe(0);

  await notice(page).getByRole("button", { name: "Open anyway" }).click();
  await expect(editorDoc(page).locator("p").last()).toHaveText(["the end"]);
  await expect(notice(page)).toHaveCount(0);
  // Back from the settings the page keeps the person's choice.
  await page.keyboard.press("Control+,");
  await page.keyboard.press("Control+,");
  await expect(editorDoc(page).locator("h1")).toHaveText(["Log"]);
  await expect(notice(page)).toHaveCount(0);
});

test("a note just under the limit opens on its own; grown to the limit, its next opening asks", async ({ page }) => {
  await openLibrary(page, {
    "Plan.md": ["# Plan\n\nfirst step\n", 1],
    "Log.md": [logNote(LARGE_NOTE_BYTES - 1), 2],
  });
  await noteRow(page, "Log.md").click();
  await expect(editorDoc(page).locator("p").last()).toHaveText(["the end"]);
  await noteRow(page, "Plan.md").click();
  await expect(editorDoc(page).locator("h1")).toHaveText(["Plan"]);
  await page.evaluate((text) => qln().simulateExternalWrite("Log.md", text), logNote(LARGE_NOTE_BYTES));
  await expect.poll(() => page.evaluate(() => qln().workspace().tree?.notes.find((note) => note.path === "Log.md")?.size))
    .toBe(LARGE_NOTE_BYTES);
  await noteRow(page, "Log.md").click();
  await expect(notice(page)).toBeVisible();
  await expect(editorDoc(page)).toHaveCount(0);
});

test("the notice in Chinese", async ({ page }) => {
  await openLibrary(page, { "Log.md": [logNote(LARGE_NOTE_BYTES), 1] }, "?lang=zh-Hans");
  await expect(notice(page)).toContainText("“Log”有 2.1 MB，太大，没有自动打开");
  await expect(notice(page).getByRole("button", { name: "仍然打开" })).toBeVisible();
});

test("a capture over the limit is not read: its card names it", async ({ page }) => {
  await openLibrary(page, {
    "Plan.md": ["# Plan\n\nfirst step\n", 1],
    "Inbox/Log.md": [logNote(LARGE_NOTE_BYTES), 2],
    "Inbox/Idea.md": ["a small idea\n", 3],
  });
  await expect(editorDoc(page).locator("h1")).toHaveText(["Plan"]);
  await page.getByRole("button", { name: "Capture" }).click();
  const card = (path: string) => page.locator(`.qm-frag[data-path="${path}"] .qm-frag__text`);
  await expect(card("Inbox/Idea.md")).toHaveText("a small idea");
  await expect(card("Inbox/Log.md")).toHaveText(/^“.+” is 2\.1 MB, too large to open on its own$/);
  expect(await reads(page, "Inbox/Log.md")).toBe(0);
});
