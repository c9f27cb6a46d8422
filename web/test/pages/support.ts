// Helpers shared by the page tests.
import { readFileSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { expect, type Page } from "@playwright/test";
import { EDITOR_PAGE_BASE, EDITOR_PAGE_DIR } from "../../build/editor-page.ts";
import { FAKE_HOST_FILE } from "../../build/fake-host.ts";

/**
 * Defines the host's marker before any page script runs, as the application does. A library
 * without a settings file gets `settingsRaw` (by default the settings of someone past the tour).
 */
export async function useFakeHost(page: Page, { settingsRaw = JSON.stringify({ onboarded: true }) }: { settingsRaw?: string | null } = {}): Promise<void> {
  await page.addInitScript((raw) => {
    (window as { __qmFakeSettings?: string | null }).__qmFakeSettings = raw;
  }, settingsRaw);
  await page.addInitScript({ content: readFileSync(FAKE_HOST_FILE, "utf8") });
}

/**
 * From now on the page's clock moves only when the test moves it, so that keys
 * typed against a timer arrive "at once" however loaded the machine is. The
 * clock must have been installed before the page loaded.
 */
export async function pauseClock(page: Page): Promise<void> {
  // The pause lands a second after the clock was read; a starved machine can take longer than
  // that between the two steps, and a pause in the past is refused, so read the clock again.
  for (;;) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 1000);
      return;
    } catch (error) {
      if (!String(error).includes("to the past")) throw error;
    }
  }
}

/** Waits until the page has chosen its backend. */
export async function backendReady(page: Page): Promise<void> {
  await page.waitForFunction(() => Boolean((window as { __quillmere?: { backend?: unknown } }).__quillmere?.backend));
}

/** A file of the simulated library: its text and its last write, either milliseconds before the seeding or a fixed time. */
export type SeededFile = { content: string; ago: number } | { content: string; mtime: number };

/**
 * Saves a simulated library before the page's first load in this tab; later loads (a reload)
 * keep what the page has written since.
 */
export async function seedLibrary(
  page: Page, files: Record<string, SeededFile>, dirs: string[], settingsRaw: string | null,
): Promise<void> {
  await page.addInitScript(([entries, folders, settings]) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    const now = Date.now();
    localStorage.setItem("quillmere:mock:v1", JSON.stringify({
      v: 1,
      root: "/tmp/library",
      rootExists: true,
      files: Object.fromEntries(Object.entries(entries).map(([path, file]) =>
        [path, { content: file.content, mtime: "mtime" in file ? file.mtime : now - file.ago }])),
      dirs: folders,
      settingsRaw: settings,
    }));
  }, [files, dirs, settingsRaw] as const);
}

/** Runs a backend method in the page and answers {ok} or {error: {name, code, message}}. */
export function callBackend(page: Page, method: string, args?: unknown) {
  return page.evaluate(async ([name, value]) => {
    const backend = (window as unknown as { __quillmere: { backend: Record<string, (args?: unknown) => Promise<unknown>> } })
      .__quillmere.backend;
    try {
      return { ok: await backend[name as string]!(value) };
    } catch (error) {
      const failure = error as { name?: string; code?: string; message?: string };
      return { error: { name: failure.name, code: failure.code, message: failure.message } };
    }
  }, [method, args] as const);
}

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
};

/**
 * Opens the editor test page (built outside dist by the global setup) on a
 * Markdown text; the page is served from disk under the preview's origin.
 */
export async function openEditorPage(page: Page, markdown: string): Promise<void> {
  await page.route(`**${EDITOR_PAGE_BASE}**`, async (route) => {
    const path = decodeURIComponent(new URL(route.request().url()).pathname.slice(EDITOR_PAGE_BASE.length));
    const file = normalize(join(EDITOR_PAGE_DIR, path));
    if (!file.startsWith(EDITOR_PAGE_DIR)) return route.fulfill({ status: 404 });
    try {
      await route.fulfill({ body: readFileSync(file), contentType: CONTENT_TYPES[extname(file)] ?? "application/octet-stream" });
    } catch {
      await route.fulfill({ status: 404 });
    }
  });
  await page.goto(`${EDITOR_PAGE_BASE}test/editor-page/editor.html?md=${encodeURIComponent(markdown)}`);
  await page.waitForFunction(() => "__editorTest" in window);
}

/** When the notes opened by `openNotes` were last written: a fixed morning, so dates read the same every run. */
export const NOTES_T0 = new Date("2025-03-01T09:00:00Z");

/**
 * Opens the main window on a simulated library of `files` (the first the newest, so the one
 * opened), with the page's clock installed and paused. A width sets the window's size first.
 */
export async function openNotes(page: Page, files: Record<string, string>, width?: number): Promise<void> {
  if (width !== undefined) await page.setViewportSize({ width, height: 800 });
  await seedLibrary(page, Object.fromEntries(Object.entries(files).map(([path, content], index) =>
    [path, { content, mtime: NOTES_T0.getTime() - 60_000 - index * 1000 }])), ["Inbox"], null);
  await page.clock.install({ time: NOTES_T0 });
  await page.goto("/index.html");
  await backendReady(page);
  await expect(page.locator(".qm-editor__doc")).toBeVisible();
  await pauseClock(page);
}

/** A file of the simulated library as the page last wrote it, or null. */
export function storedFile(page: Page, path: string): Promise<string | null> {
  return page.evaluate((name) => {
    const state = JSON.parse(localStorage.getItem("quillmere:mock:v1") ?? "{}") as { files?: Record<string, { content: string }> };
    return state.files?.[name]?.content ?? null;
  }, path);
}

/** A note's file once the pending save ran. */
export async function savedNote(page: Page, path: string): Promise<string> {
  await page.clock.runFor(1000);
  return (await storedFile(page, path)) ?? "";
}
