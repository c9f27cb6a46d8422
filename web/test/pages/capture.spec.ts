// The capture panel's page: inside the application (the fake host) every step is
// a command in a fixed order; in a plain browser the simulated adapter keeps the
// draft in local storage.
import { expect, test, type Page } from "@playwright/test";
import { useFakeHost } from "./support.ts";

type Call = { kind: string; name: string; payload?: { args?: unknown } | unknown };

const calls = (page: Page) =>
  page.evaluate(() => (window as unknown as { __qmFake: { calls: Call[] } }).__qmFake.calls);

/** The capture and note commands, without the draft writes of typing and the resizes. */
async function steps(page: Page): Promise<[string, unknown][]> {
  return (await calls(page))
    .filter((call) => call.kind === "invoke" && /^(note_create|capture_hide|capture_draft_set)$/.test(call.name))
    .map((call) => [call.name, (call.payload as { args?: unknown }).args] as [string, unknown]);
}

async function script(page: Page, name: string, answer: string) {
  await page.evaluate(([command, body]) => {
    (window as unknown as { __qmFake: { script: (name: string, answer: (payload: unknown) => unknown) => void } })
      .__qmFake.script(command!, new Function("payload", body!) as (payload: unknown) => unknown);
  }, [name, answer]);
}

async function emit(page: Page, event: string, payload: unknown = null) {
  await page.evaluate(([name, body]) => (window as unknown as { __qmFake: { emit: (event: string, payload: unknown) => void } })
    .__qmFake.emit(name as string, body), [event, payload] as const);
}


async function openPanel(page: Page, query = "") {
  await page.goto(`/capture.html${query}`);
  await page.waitForFunction(() => "__qmCapture" in window);
}

const field = (page: Page) => page.locator("textarea.qm-capture__text");

test.describe("inside the application", () => {
  test.beforeEach(async ({ page }) => {
    await useFakeHost(page);
  });

  test("Enter creates the note in Inbox, then empties the draft, then hides with the new path", async ({ page }) => {
    await openPanel(page);
    await field(page).fill("  Buy oat milk ");
    await page.keyboard.press("Enter");
    await expect.poll(() => steps(page).then((list) => list.some(([name]) => name === "capture_hide"))).toBe(true);
    const list = (await steps(page)).filter(([name, args]) => name !== "capture_draft_set" || (args as { text: string }).text === "");
    expect(list).toEqual([
      ["note_create", { dir: "Inbox", stem: "Buy oat milk", content: "Buy oat milk\n" }],
      ["capture_draft_set", { text: "" }],
      ["capture_hide", { saved: "Inbox/Buy oat milk.md", open: false }],
    ]);
    await expect(field(page)).toHaveValue("");
  });

  test("Ctrl+Enter makes a note with a heading at the top and asks for it to open", async ({ page }) => {
    await openPanel(page);
    await field(page).click();
    await page.keyboard.type("Plan");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("first step");
    await page.keyboard.press("Control+Enter");
    await expect.poll(async () => (await steps(page)).filter(([name]) => name !== "capture_draft_set")).toEqual([
      ["note_create", { dir: "", stem: "Plan", content: "# Plan\n\nfirst step\n" }],
      ["capture_hide", { saved: "Plan.md", open: true }],
    ]);
  });

  test("a failed save shows “Couldn’t save”, keeps the text and the panel; typing clears the notice", async ({ page }) => {
    await openPanel(page);
    await script(page, "note_create", "return Promise.reject({ code: 'io', message: 'disk full' });");
    await field(page).fill("half a thought");
    await page.keyboard.press("Enter");
    await expect(page.locator(".qm-capture__notice")).toHaveText("Couldn’t save");
    await expect(field(page)).toHaveValue("half a thought");
    expect((await steps(page)).some(([name]) => name === "capture_hide")).toBe(false);
    await page.keyboard.type("!");
    await expect(page.locator(".qm-capture__notice")).toHaveText("");
  });

  test("reads the stored draft, and a loss of key status closes the panel keeping the text", async ({ page }) => {
    await page.addInitScript(() => {
      const fake = (window as unknown as { __qmFake: { script: (name: string, answer: () => unknown) => void } }).__qmFake;
      fake.script("capture_draft_get", () => ({ text: "from before the restart" }));
    });
    await openPanel(page);
    await expect(field(page)).toHaveValue("from before the restart");
    await expect(page.locator(".kd-label").nth(2)).toHaveText("esc Clear");
    await emit(page, "capture-shown");
    await expect(field(page)).toBeFocused();
    await emit(page, "capture-resigned");
    await expect.poll(() => steps(page)).toContainEqual(["capture_hide", {}]);
    expect(await steps(page)).toContainEqual(["capture_draft_set", { text: "from before the restart" }]);
    await expect(field(page)).toHaveValue("from before the restart");
  });

  test("Ctrl+V pastes the clipboard text through the host with line breaks made LF; an empty clipboard inserts nothing", async ({ page }) => {
    await openPanel(page);
    await script(page, "capture_paste_text", "return { text: 'one\\r\\ntwo\\rthree' };");
    await field(page).fill("start ");
    await field(page).press("End");
    await page.keyboard.press("Control+V");
    await expect(field(page)).toHaveValue("start one\ntwo\nthree");
    await script(page, "capture_paste_text", "return { text: null };");
    await page.keyboard.press("Control+V");
    await expect(field(page)).toHaveValue("start one\ntwo\nthree");
    await page.keyboard.press("Control+Z");
    await expect(field(page)).toHaveValue("start ");
  });

  test("Escape clears the text (undoable), a second Escape hides; the panel follows the card's height", async ({ page }) => {
    await openPanel(page);
    await field(page).fill("one");
    await page.keyboard.press("Escape");
    await expect(field(page)).toHaveValue("");
    await expect(page.locator(".kd-label").nth(2)).toHaveText("esc Close");
    await page.keyboard.press("Control+Z");
    await expect(field(page)).toHaveValue("one");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await expect.poll(() => steps(page)).toContainEqual(["capture_hide", {}]);

    const heights = async () => (await calls(page)).filter((call) => call.name === "capture_resize")
      .map((call) => ((call.payload as { args: { height: number } }).args.height));
    const before = (await heights()).at(-1)!;
    await field(page).fill(Array.from({ length: 20 }, (_, index) => `line ${index}`).join("\n"));
    await expect.poll(async () => (await heights()).at(-1)).toBeGreaterThan(before);
    const grown = (await heights()).at(-1)!;
    const lineHeight = await field(page).evaluate((node) => parseFloat(getComputedStyle(node).lineHeight));
    const fieldHeight = await field(page).evaluate((node) => node.getBoundingClientRect().height);
    expect(fieldHeight).toBeLessThanOrEqual(lineHeight * 8 + 1);
    expect(grown).toBe(await page.locator(".qm-capture").evaluate((node) => Math.ceil(node.getBoundingClientRect().height)));
  });

  test("the main window opens the note a capture-open names", async ({ page }) => {
    await page.goto("/index.html?fixture=demo");
    await expect(page.locator(".ProseMirror").first()).toBeVisible();
    const target = await page.evaluate(async () => {
      const backend = (window as unknown as { __quillmere: { backend: { noteCreate(args: object): Promise<{ path: string }> } } }).__quillmere.backend;
      return (await backend.noteCreate({ dir: "", stem: "Plan", content: "# Plan\n\nfirst step\n" })).path;
    });
    const opened = page.locator(".ProseMirror", { hasText: "first step" });
    await expect(opened).toHaveCount(0);
    await emit(page, "capture-open", { path: target });
    await expect(opened).toBeVisible();
  });
});

test.describe("in a plain browser", () => {
  test("keeps the draft under quillmere:capture:draft and saves into the simulated Inbox", async ({ page }) => {
    await openPanel(page);
    await field(page).fill("kept for later");
    await expect.poll(() => page.evaluate(() => localStorage.getItem("quillmere:capture:draft"))).toBe("kept for later");
    await page.reload();
    await page.waitForFunction(() => "__qmCapture" in window);
    await expect(field(page)).toHaveValue("kept for later");
    await page.keyboard.press("Enter");
    await expect(field(page)).toHaveValue("");
    await expect.poll(() => page.evaluate(() => localStorage.getItem("quillmere:capture:draft"))).toBeNull();
    const backend = await page.evaluate(async () => {
      const hooks = (window as unknown as { __quillmere: { backend: { noteRead(args: { path: string }): Promise<{ content: string }> } } }).__quillmere;
      return (await hooks.backend.noteRead({ path: "Inbox/kept for later.md" })).content;
    });
    expect(backend).toBe("kept for later\n");
  });

  test.describe("every text of the card in both languages", () => {
    for (const [lang, texts] of [
      ["en", { placeholder: "Write it down", label: "New capture", hints: ["↵ Save capture", "Ctrl+↵ Save as note", "esc Close"], close: "Close" }],
      ["zh-Hans", { placeholder: "记下来", label: "新速记", hints: ["↵ 存为速记", "Ctrl+↵ 存为笔记", "esc 关闭"], close: "关闭" }],
    ] as const) {
      test(lang, async ({ page }) => {
        await openPanel(page, `?lang=${lang}`);
        await expect(field(page)).toHaveAttribute("placeholder", texts.placeholder);
        await expect(field(page)).toHaveAttribute("aria-label", texts.label);
        await expect(page.locator(".qm-capture__foot .kd-label")).toHaveText([...texts.hints]);
        const close = page.locator("button.qm-capture__close");
        await expect(close).toHaveAttribute("aria-label", texts.close);
        await expect(close).toHaveAttribute("title", texts.close);
        await expect(close.locator("svg")).toHaveAttribute("aria-hidden", "true");
        await expect(page.locator("html")).toHaveAttribute("lang", lang);
      });
    }
  });
});
