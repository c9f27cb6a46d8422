import { availableParallelism } from "node:os";
import { defineConfig } from "@playwright/test";
import { chromiumArgs, chromiumExecutable } from "./test/chromium.ts";

// tools/test-web.sh picks a free port, so page tests of several checkouts can run side by side.
const PORT = Number(process.env.QM_PREVIEW_PORT ?? 4173);

export default defineConfig({
  testDir: "test/pages",
  globalSetup: "./test/pages/global-setup.ts",
  fullyParallel: true,
  // A test spends about half its time waiting on the page (its timers, its frames), so a worker
  // per core keeps the cores busy: on two cores one worker left them idle half the run. More
  // than three browsers at once only queue behind each other.
  workers: Math.max(1, Math.min(3, availableParallelism())),
  retries: 0,
  // The tests wait on conditions, never on the wall clock, so these limits only end a test that
  // is not going to pass. A starved machine (two cores shared with other work) takes ten times a
  // quiet one's time for the same steps; a passing test is not slowed by a high limit.
  timeout: 180_000,
  expect: { timeout: 30_000 },
  reporter: [["list"], ["json", { outputFile: ".cache/reports/pages.json" }]],
  use: {
    baseURL: `http://127.0.0.1:${PORT}`,
    browserName: "chromium",
    headless: true,
    launchOptions: { executablePath: chromiumExecutable, args: ["--headless", ...chromiumArgs] },
  },
  webServer: {
    command: `npx vite preview --host 127.0.0.1 --port ${PORT} --strictPort`,
    url: `http://127.0.0.1:${PORT}/index.html`,
    reuseExistingServer: false,
    timeout: 60_000,
  },
});
