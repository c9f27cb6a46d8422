// The main page as the application runs it: the shell's marker is present.
import { expect, test } from "@playwright/test";
import { backendReady, callBackend, useFakeHost } from "./support.ts";

test.beforeEach(async ({ page }) => {
  await useFakeHost(page);
});

test("uses the bridge and never loads the simulated backend", async ({ page }) => {
  const requests: string[] = [];
  page.on("request", (request) => requests.push(request.url()));
  await page.goto("/index.html?fixture=demo");
  await backendReady(page);
  await expect(page.locator("div.qm-app")).toHaveAttribute("data-native", "");
  expect(await callBackend(page, "workspaceInfo")).toEqual({ ok: { created: false } });
  const calls = await page.evaluate(() => (window as unknown as { __qmFake: { calls: unknown[] } }).__qmFake.calls);
  expect(calls).toContainEqual({ kind: "invoke", name: "workspace_info", payload: { args: {} } });
  expect(calls).toContainEqual({
    kind: "invoke", name: "tray_labels",
    payload: { args: { capture: "New Capture", open: "Open Quillmere", quit: "Quit Quillmere" } },
  });
  expect(requests.filter((url) => /mock-backend/.test(url))).toEqual([]);
  expect(requests.some((url) => /\/assets\/index-[^/]+\.js$/.test(url))).toBe(true);
});

test("turns a plain-string rejection into BackendError ipc", async ({ page }) => {
  await page.goto("/index.html");
  await backendReady(page);
  await page.evaluate(() => {
    (window as unknown as { __qmFake: { script: (name: string, answer: () => unknown) => void } }).__qmFake
      .script("tree_list", () => Promise.reject("the bridge went away"));
  });
  expect(await callBackend(page, "treeList")).toEqual({
    error: { name: "BackendError", code: "ipc", message: "the bridge went away" },
  });
  expect(await callBackend(page, "noteRead", { path: "nope.md" })).toEqual({
    error: { name: "BackendError", code: "not_found", message: "no note at \"nope.md\"" },
  });
});

test("sets the window theme through the shell", async ({ page }) => {
  await page.addInitScript(() => localStorage.setItem("quillmere:settings", JSON.stringify({ theme: "dark" })));
  await page.goto("/index.html?fixture=demo");
  await page.waitForFunction(() => (window as unknown as { __qmFake: { calls: { name: string }[] } }).__qmFake.calls
    .some((call) => call.name === "setTheme"));
  const themes = await page.evaluate(() => (window as unknown as { __qmFake: { calls: { name: string; payload: unknown }[] } })
    .__qmFake.calls.filter((call) => call.name === "setTheme").map((call) => call.payload));
  expect(themes[0]).toBe("dark");
});
