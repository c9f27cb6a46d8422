// The page's own tooltips on the main window: the label and its shortcut after the
// toolkit's delay, and never over what the button just opened. Time is Playwright's clock.
import { expect, test, type Locator, type Page } from "@playwright/test";
import { backendReady, pauseClock } from "./support.ts";

async function start(page: Page): Promise<void> {
  await page.addInitScript(() => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    const now = Date.now();
    localStorage.setItem("quillmere:mock:v1", JSON.stringify({
      v: 1, root: "/tmp/library", rootExists: true, dirs: ["Inbox"], settingsRaw: null,
      files: { "A.md": { content: "# A\n\nbody\n", mtime: now - 60_000 }, "B.md": { content: "# B\n", mtime: now - 120_000 } },
    }));
  });
  await page.clock.install();
  await page.goto("/index.html");
  await backendReady(page);
  await expect(page.locator(".qm-editor__doc")).toBeVisible();
  await pauseClock(page);
}

const tooltip = (page: Page) => page.locator(".qm-tooltip");
const parked = { x: 700, y: 400 }; // over the note's text, far from every button

async function hover(page: Page, target: Locator): Promise<void> {
  const box = (await target.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
}

/** Whether the element's centre is drawn by the element itself, not by anything over it. */
const uncovered = (target: Locator) => target.evaluate((element) => {
  const box = element.getBoundingClientRect();
  const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return top !== null && element.contains(top);
});

test("a button's tooltip is its label and shortcut, drawn after 500 ms; its accessible name stays the label", async ({ page }) => {
  await start(page);
  const button = page.getByRole("button", { name: "New note", exact: true });
  await expect(button).not.toHaveAttribute("title", /.*/);
  await page.mouse.move(parked.x, parked.y);
  await hover(page, button);
  await page.clock.runFor(450);
  await expect(tooltip(page)).toBeHidden();
  await page.clock.runFor(100);
  await expect(tooltip(page)).toBeVisible();
  await expect(tooltip(page)).toHaveText(/^New note {2}\S+N$/);
  await expect(tooltip(page)).toHaveAttribute("role", "tooltip");
  // Leaving hides it; the next button within the moment shows its own at once.
  await hover(page, page.getByRole("button", { name: "New folder", exact: true }));
  await page.clock.runFor(100);
  await expect(tooltip(page)).toHaveText("New folder");
  await page.mouse.move(parked.x, parked.y);
  await expect(tooltip(page)).toBeHidden();
});

const OPENERS: { button: string; opens: (page: Page) => Locator; row?: boolean }[] = [
  { button: "Sort", opens: (page) => page.locator(".qm-menu [role^='menuitem']", { hasText: "Last edited" }) },
  { button: "Note", opens: (page) => page.locator(".qm-menu [role^='menuitem']", { hasText: "Copy as Rich Text" }) },
  { button: "More", row: true, opens: (page) => page.locator(".qm-menu [role^='menuitem']").first() },
  { button: "New folder", opens: (page) => page.locator(".qm-sidebar input").first() },
];

for (const { button, opens, row } of OPENERS) {
  test(`"${button}": what it opened is never under its tooltip, which comes back only after the pointer leaves and returns`, async ({ page }) => {
    await start(page);
    if (row) await hover(page, page.locator('[data-row="note"][data-path="B.md"]'));
    const target = row
      ? page.locator('[data-row="note"][data-path="B.md"]').getByRole("button", { name: button, exact: true })
      : page.getByRole("button", { name: button, exact: true });
    await hover(page, target);
    await page.clock.runFor(600);
    await expect(tooltip(page)).toBeVisible();

    await target.click();
    await expect(tooltip(page)).toBeHidden();
    await page.clock.runFor(50); // a field appears on the next frame
    const opened = opens(page);
    await expect(opened).toBeVisible();
    // Resting on the button, or leaving and coming back while it is open: nothing over it.
    await page.clock.runFor(2000);
    await expect(tooltip(page)).toBeHidden();
    expect(await uncovered(opened)).toBe(true);
    await page.mouse.move(parked.x, parked.y);
    if (row) await hover(page, page.locator('[data-row="note"][data-path="B.md"]'));
    await hover(page, target);
    await page.clock.runFor(2000);
    await expect(tooltip(page)).toBeHidden();
    expect(await uncovered(opened)).toBe(true);

    await page.keyboard.press("Escape");
    await expect(opened).toBeHidden();
    await page.mouse.move(parked.x, parked.y);
    await page.clock.runFor(600);
    if (row) await hover(page, page.locator('[data-row="note"][data-path="B.md"]'));
    await hover(page, target);
    await page.clock.runFor(600);
    await expect(tooltip(page)).toBeVisible();
  });
}
