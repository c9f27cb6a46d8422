// Helpers shared by the page tests.
import { readFileSync } from "node:fs";
import type { Page } from "@playwright/test";
import { FAKE_SHELL_FILE } from "../../build/fake-shell.ts";

/** Defines the shell's marker before any page script runs, as the application does. */
export async function useFakeShell(page: Page): Promise<void> {
  await page.addInitScript({ content: readFileSync(FAKE_SHELL_FILE, "utf8") });
}

/** Waits until the page has chosen its backend. */
export async function backendReady(page: Page): Promise<void> {
  await page.waitForFunction(() => Boolean((window as { __quillmere?: { backend?: unknown } }).__quillmere?.backend));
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
