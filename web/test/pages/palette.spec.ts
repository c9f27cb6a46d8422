// The command palette on the simulated workspace.
import { expect, test, type Page } from "@playwright/test";
import { backendReady, pauseClock } from "./support.ts";

interface Hooks {
  calls: [string, unknown][];
  navigation(): { view: string; notePath: string | null; seek: { path: string; term: string } | null };
  simulateExternalWrite(path: string, content: string): void;
  failNext(method: string, code?: string, times?: number): void;
  holdNextAnswer(method: string): () => void;
  runAction(name: string, source?: string): boolean;
}

declare global {
  // eslint-disable-next-line no-var
  var qmPal: () => Hooks;
  // eslint-disable-next-line no-var
  var qmRelease: (() => void) | undefined;
}

/** Opens the window on the given library; `paused` stops the page's clock once it is ready. */
async function openLibrary(
  page: Page, files: Record<string, { content: string; mtime: number }> | null, search = "", paused = false,
): Promise<void> {
  if (paused) await page.clock.install();
  await page.addInitScript((entries) => {
    window.qmPal = () => window.__quillmere as unknown as Hooks;
    if (!entries || sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    localStorage.setItem("quillmere:mock:v1", JSON.stringify({
      v: 1, root: "/tmp/library", rootExists: true, files: entries, dirs: ["Inbox"], settingsRaw: null,
    }));
  }, files);
  await page.goto(`/index.html${search}`);
  await backendReady(page);
  await page.waitForFunction(() => typeof qmPal().navigation === "function" && qmPal().navigation().notePath !== null);
  if (paused) await pauseClock(page);
}

const field = (page: Page) => page.locator(".qm-pal__field");
const searches = (page: Page) =>
  page.evaluate(() => qmPal().calls.filter(([name]) => name === "search").map(([, args]) => args));
const groupItems = (page: Page, group: string) =>
  page.locator(`[aria-labelledby="qm-pal-g-${group}"] [role="option"]`);

/** The text from the caret on, in the page's selection. */
const afterCaret = (page: Page, length: number) => page.evaluate((count) => {
  const selection = getSelection();
  const node = selection?.anchorNode;
  if (!node || !(node.parentElement?.closest(".qm-editor__doc"))) return null;
  return (node.textContent ?? "").slice(selection.anchorOffset, selection.anchorOffset + count);
}, length);

/** How long the field waits after the last key before it searches the full text. */
const SEARCH_DELAY_MS = 150;

const HOUR = 3600000;
const at = (hoursAgo: number) => Date.now() - hoursAgo * HOUR;

test("keys typed while it opens reach the field; Escape typed at once leaves nothing open", async ({ page }) => {
  // The keyboard is held for the palette only so long; the paused clock keeps a slow start inside it.
  await openLibrary(page, null, "?fixture=demo", true);
  await page.keyboard.press("Control+k");
  await page.keyboard.type("abc");
  await page.keyboard.press("Backspace");
  await expect(field(page)).toHaveValue("ab");
  await expect(field(page)).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(page.locator(".qm-pal")).toHaveCount(0);

  await page.keyboard.press("Control+k");
  await page.keyboard.press("Escape");
  await expect(page.locator(".qm-pal")).toHaveCount(0);
  await page.keyboard.press("Control+k");
  await expect(field(page)).toHaveValue("");
  await page.keyboard.press("Control+k");
  await expect(page.locator(".qm-pal")).toHaveCount(0);
});

test("empty query: five recent notes with Inbox, then commands with their key labels", async ({ page }) => {
  await openLibrary(page, null, "?fixture=demo");
  await page.keyboard.press("Control+k");
  await expect(groupItems(page, "recent")).toHaveCount(5);
  await expect(groupItems(page, "recent").first()).toHaveAttribute("data-id", /^note-Inbox\//);
  const commands = groupItems(page, "commands");
  await expect(commands.filter({ hasText: "New note" }).locator("kbd")).toHaveText("Ctrl+N");
  await expect(commands.filter({ hasText: "Quick capture" }).locator("kbd")).toHaveText("Alt+Space");
  const order = await page.locator(".qm-pal [role='group']").evaluateAll((groups) => groups.map((group) => group.getAttribute("aria-labelledby")));
  expect(order).toEqual(["qm-pal-g-recent", "qm-pal-g-commands"]);
});

test("one search per pause, none for spaces; title matches first and not repeated under full text", async ({ page }) => {
  await openLibrary(page, {
    "Meeting notes.md": { content: "# Meeting notes\n\nAgenda\n", mtime: at(10) },
    "Diary.md": { content: "# Diary\n\nWe had a meeting about notes today\n", mtime: at(1) },
    "Long.md": { content: `# Long\n\n${"x".repeat(50)}needle${"y".repeat(200)}\n`, mtime: at(2) },
  }, "", true);
  await page.keyboard.press("Control+k");
  await expect(field(page)).toBeFocused();
  await page.keyboard.type("   ");
  await page.clock.runFor(SEARCH_DELAY_MS);
  await page.keyboard.type("q");
  await page.clock.runFor(SEARCH_DELAY_MS);
  // Only the query with a letter went out: the spaces alone sent nothing.
  await expect.poll(() => searches(page)).toEqual([{ query: "q", limit: 25 }]);
  await field(page).fill("");
  await page.keyboard.type("\uff2d\uff45\uff45\uff54\uff49\uff4e\uff47\u3000notes");
  await page.clock.runFor(SEARCH_DELAY_MS);
  await expect(groupItems(page, "notes")).toHaveCount(1);
  await expect(groupItems(page, "notes").first()).toHaveAttribute("data-id", "note-Meeting notes.md");
  await expect(groupItems(page, "text")).toHaveCount(1);
  await expect(groupItems(page, "text").first()).toHaveAttribute("data-id", "hit-Diary.md");
  expect((await searches(page)).slice(1)).toEqual([{ query: "meeting notes", limit: 25 }]);

  await field(page).fill("");
  await page.keyboard.type("needle");
  await page.clock.runFor(SEARCH_DELAY_MS);
  const row = groupItems(page, "text").first();
  await expect(row).toHaveAttribute("data-id", "hit-Long.md");
  await expect(row.locator(".qm-pal__snippet")).toHaveText(/^…x{20}needle/);
  await expect(row.locator(".qm-pal__snippet .qm-pal__hit")).toHaveText("needle");
  expect((await searches(page)).slice(2)).toEqual([{ query: "needle", limit: 25 }]);

  await page.clock.resume();
  await page.keyboard.press("Enter");
  await expect(page.locator(".qm-pal")).toHaveCount(0);
  const nav = await page.evaluate(() => qmPal().navigation());
  expect(nav.notePath).toBe("Long.md");
  // The page took the request and put the caret at the hit's start.
  await expect.poll(() => afterCaret(page, 6)).toBe("needle");
  expect((await page.evaluate(() => qmPal().navigation())).seek).toBeNull();
});

test("a hit its note no longer holds opens the note with the caret at the start of the body", async ({ page }) => {
  await openLibrary(page, {
    "Top.md": { content: "# Top\n\nfirst\n", mtime: at(1) },
    "Kept.md": { content: "# Kept\n\nbody line\n\nold needle\n", mtime: at(2) },
  });
  await page.keyboard.press("Control+k");
  await page.keyboard.type("needle");
  await expect(groupItems(page, "text").first()).toHaveAttribute("data-id", "hit-Kept.md");
  await page.evaluate(() => qmPal().simulateExternalWrite("Kept.md", "# Kept\n\nbody line\n"));
  await page.keyboard.press("Enter");
  await expect.poll(() => page.evaluate(() => qmPal().navigation().notePath)).toBe("Kept.md");
  // The leaving page goes: only the new one is left.
  await expect(page.locator(".qm-editor__doc h1")).toHaveText(["Kept"]);
  await expect.poll(() => page.evaluate(() => qmPal().navigation().seek)).toBeNull();
  await page.locator(".qm-editor__doc").focus();
  await expect.poll(() => afterCaret(page, 9)).toBe("body line");
});

test("a failed search keeps the rows it had; one request is out at a time, and an answer overtaken is dropped", async ({ page }) => {
  await openLibrary(page, {
    "Top.md": { content: "# Top\n\nfirst\n", mtime: at(1) },
    "Needle.md": { content: "# Pins\n\na needle in a haystack\n", mtime: at(2) },
    "Hay.md": { content: "# Barn\n\nonly haystack here\n", mtime: at(3) },
  }, "", true);
  const logged: string[] = [];
  page.on("console", (message) => { if (message.type() === "error") logged.push(message.text()); });
  const rows = groupItems(page, "text");
  const asked = async () => (await searches(page)).map((args) => (args as { query: string }).query);
  const pause = () => page.clock.runFor(SEARCH_DELAY_MS);
  await page.keyboard.press("Control+k");
  await expect(field(page)).toBeFocused();
  await field(page).fill("needle");
  await pause();
  await expect(rows).toHaveAttribute("data-id", "hit-Needle.md");

  // Answered, "needle zzz" would find nothing.
  await page.evaluate(() => qmPal().failNext("search"));
  await field(page).fill("needle zzz");
  await pause();
  await expect.poll(() => logged.some((text) => text.startsWith("[palette] search failed"))).toBe(true);
  await expect(rows).toHaveAttribute("data-id", "hit-Needle.md");

  // While the answer for "haystack" (two notes) is out, "hay" and then "needle" pause in turn:
  // nothing more is asked until it comes back, then only "needle", and "haystack" is never shown.
  await page.evaluate(() => { window.qmRelease = qmPal().holdNextAnswer("search"); });
  await field(page).fill("haystack");
  await pause();
  await expect.poll(asked).toEqual(["needle", "needle zzz", "haystack"]);
  await field(page).fill("hay");
  await pause();
  await field(page).fill("needle");
  await pause();
  expect(await asked()).toEqual(["needle", "needle zzz", "haystack"]);
  // The answer for "needle" is held in turn, so the rows seen next are what the page made of "haystack".
  await page.evaluate(() => {
    const release = window.qmRelease!;
    window.qmRelease = qmPal().holdNextAnswer("search");
    release();
  });
  await expect.poll(asked).toEqual(["needle", "needle zzz", "haystack", "needle"]);
  await page.evaluate(async () => {
    // Past the page's drawing of whatever it took: React draws from message tasks, which the paused clock leaves alone.
    for (let i = 0; i < 3; i += 1) {
      await new Promise((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = done;
        channel.port2.postMessage(null);
      });
    }
  });
  await expect(rows).toHaveCount(1);
  await expect(rows).toHaveAttribute("data-id", "hit-Needle.md");
  await page.evaluate(() => window.qmRelease!());
  await expect(rows).toHaveAttribute("data-id", "hit-Needle.md");
  await expect(rows).toHaveCount(1);
});

test("typing quickly sends exactly one request 150 ms after the last key", async ({ page }) => {
  await openLibrary(page, null, "?fixture=demo", true);
  await page.keyboard.press("Control+k");
  await expect(field(page)).toBeFocused();
  await page.keyboard.type("ab");
  await page.clock.runFor(SEARCH_DELAY_MS - 50);
  // Each key starts the wait again.
  await page.keyboard.type("c");
  await page.clock.runFor(SEARCH_DELAY_MS - 1);
  expect(await searches(page)).toEqual([]);
  await page.clock.runFor(1);
  await expect.poll(() => searches(page)).toEqual([{ query: "abc", limit: 25 }]);
  // The next key starts the next request; none went out in between.
  await page.keyboard.type("d");
  await page.clock.runFor(SEARCH_DELAY_MS);
  await expect.poll(() => searches(page)).toEqual([{ query: "abc", limit: 25 }, { query: "abcd", limit: 25 }]);
});

test("with the busy library at most 5 commands, 5 notes and 20 full-text rows show", async ({ page }) => {
  await openLibrary(page, null, "?fixture=busy");
  await page.keyboard.press("Control+k");
  await page.keyboard.type("e");
  await expect(groupItems(page, "notes")).toHaveCount(5);
  await expect(groupItems(page, "commands")).toHaveCount(5);
  // A mark that ends sentences in far more than 20 notes.
  await field(page).fill("。");
  await expect.poll(() => searches(page)).toContainEqual({ query: "。", limit: 25 });
  const answer = await page.evaluate(async () => (window.__quillmere as unknown as {
    backend: { search(args: unknown): Promise<{ hits: { path: string }[] }> };
  }).backend.search({ query: "。", limit: 25 }));
  expect(answer.hits).toHaveLength(25);
  await expect(groupItems(page, "text")).toHaveCount(20);
});

test("Escape during an input-method composition keeps the palette open", async ({ page }) => {
  await openLibrary(page, null, "?fixture=demo");
  await page.keyboard.press("Control+k");
  await expect(field(page)).toBeFocused();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Input.imeSetComposition", { text: "ni", selectionStart: 2, selectionEnd: 2 });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", key: "Escape", code: "Escape", windowsVirtualKeyCode: 229 });
  await expect(page.locator(".qm-pal")).toHaveCount(1);
  await cdp.send("Input.insertText", { text: "你" });
  await page.keyboard.press("Escape");
  await expect(page.locator(".qm-pal")).toHaveCount(0);
});

for (const how of ["Escape", "the menu"]) {
  test(`closed by ${how}, the palette gives the focus back to the editor it came from`, async ({ page }) => {
    await openLibrary(page, { "Top.md": { content: "# Top\n\nfirst\n", mtime: at(1) } });
    await page.locator(".qm-editor__doc").focus();
    // Opened from a button, so the menu's toggle is not taken for the same press arriving twice.
    await page.evaluate(() => qmPal().runAction("palette.toggle", "ui"));
    await expect(field(page)).toBeFocused();
    if (how === "Escape") await page.keyboard.press("Escape");
    else await page.evaluate(() => qmPal().runAction("palette.toggle", "menu"));
    await expect(field(page)).toHaveCount(0);
    await expect(page.locator(".qm-editor__doc")).toBeFocused();
  });
}
