// How the tests start the system's Chromium: the page tests (playwright.config.ts) and the
// typing lane (typing/engines.ts). Tests never download a browser.

export const chromiumExecutable = process.env.QM_CHROMIUM ?? "/usr/bin/chromium";

export const chromiumArgs = [
  "--no-sandbox", "--disable-gpu", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--no-first-run",
  // Each new window would also start the address bar's two popup pages and a spare renderer:
  // more processor time than the page under test, and nothing a test looks at.
  "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,SpareRendererForSitePerProcess",
];
