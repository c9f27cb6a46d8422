import { defineConfig } from "@playwright/test";

// tools/test-web.sh picks a free port, so page tests of several checkouts can run side by side.
const PORT = Number(process.env.QM_PREVIEW_PORT ?? 4173);

export default defineConfig({
  testDir: "test/pages",
  globalSetup: "./test/pages/global-setup.ts",
  fullyParallel: true,
  workers: 3,
  retries: 0,
  timeout: 30_000,
  expect: { timeout: 5_000 },
  reporter: [["list"], ["json", { outputFile: ".cache/reports/pages.json" }]],
  use: {
    baseURL: `http://127.0.0.1:${PORT}`,
    browserName: "chromium",
    headless: true,
    launchOptions: {
      // The system Chromium; tests never download a browser.
      executablePath: process.env.QM_CHROMIUM ?? "/usr/bin/chromium",
      args: [
        "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--no-first-run",
      ],
    },
  },
  webServer: {
    command: `npx vite preview --host 127.0.0.1 --port ${PORT} --strictPort`,
    url: `http://127.0.0.1:${PORT}/index.html`,
    reuseExistingServer: false,
    timeout: 60_000,
  },
});
