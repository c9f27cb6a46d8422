// The application methods in a browser: fixed simulated answers where the
// browser cannot do what the application does.
import type { ApplicationMethods, ExportKind } from "../backend/backend.ts";
import { BackendError } from "../backend/errors.ts";
import type { Progress } from "../backend/records.ts";

const notImplemented = (method: string) => new BackendError("not_implemented", `${method} is not implemented yet`);
const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const DAY = 24 * 60 * 60 * 1000;
const UPDATE_VERSION = "0.7.1";
const UPDATE_TOTAL = 18400000;
const PROGRESS_STEP_MS = 233;

export interface SimulatedApp {
  methods: ApplicationMethods;
  onUpdateProgress(callback: (progress: Progress) => void): () => void;
}

/** Pictures marked data-qm-src become their alt text before they reach the clipboard. */
function withoutPictures(html: string): string {
  if (typeof DOMParser === "undefined") return html;
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const image of Array.from(doc.querySelectorAll("img[data-qm-src]"))) {
    image.replaceWith(doc.createTextNode(image.getAttribute("alt") ?? ""));
  }
  return doc.body.innerHTML;
}

export function createSimulatedApp(search: string, now: () => number = Date.now): SimulatedApp {
  const params = new URLSearchParams(search);
  const updater = params.get("updater");
  const updaterMode = ["current", "available", "checkFail", "downloadFail"].includes(updater ?? "") ? updater : "off";
  const support = params.get("support");
  const supportMode = support === "on" || support === "due" ? support : "off";
  const today = Math.floor(now() / DAY);
  const firstSeen = supportMode === "on" ? today : supportMode === "due" ? today - 20 : null;
  let dismissed = false;
  let openings = 0;
  let loginItem = false;
  let updateFound = false;
  const progressListeners = new Set<(progress: Progress) => void>();

  const supportStatus = () => ({
    configured: supportMode !== "off",
    due: supportMode !== "off" && !dismissed && firstSeen !== null && Math.floor(now() / DAY) - firstSeen >= 14,
  });
  const requireSupport = () => {
    if (supportMode === "off") throw new BackendError("not_implemented", "Support Keld is not configured (plugins.family)");
  };
  const requireUpdater = () => {
    if (updaterMode === "off") throw new BackendError("not_implemented", "the updater is not configured");
  };

  const methods: ApplicationMethods = {
    async clipboardWriteHtml({ html, text }) {
      const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
      if (!clipboard || typeof ClipboardItem === "undefined") throw notImplemented("clipboardWriteHtml");
      await clipboard.write([new ClipboardItem({
        "text/html": new Blob([withoutPictures(html)], { type: "text/html" }),
        "text/plain": new Blob([text], { type: "text/plain" }),
      })]);
      return null;
    },
    async assetImportFile({ url }) {
      // A browser page reads no file by its address; a drop there hands over the file itself.
      throw new BackendError("not_found", `no regular file at ${url}`);
    },
    async droppedFiles() {
      // No host window: a drop here hands the page its files, never only their addresses.
      return { urls: [] };
    },
    async exportDestination({ kind, name }: { kind: ExportKind; name: string }) {
      const extension = kind === "pdf" ? ".pdf" : kind === "long" ? ".png" : "";
      return { dest: `/mock/${name}${extension}` };
    },
    async exportPdf() {
      throw notImplemented("exportPdf");
    },
    async exportPng() {
      throw notImplemented("exportPng");
    },
    async exportReveal() {
      return null;
    },
    async exportAll() {
      return { exported: true };
    },
    async captureShow() {
      throw notImplemented("captureShow");
    },
    async loginItemGet() {
      return { enabled: loginItem };
    },
    async loginItemSet({ enabled }) {
      loginItem = enabled;
      return { enabled };
    },
    async revealNotices() {
      return null;
    },
    async updateStatus() {
      return { configured: updaterMode !== "off" };
    },
    async updateCheck() {
      requireUpdater();
      await wait(700);
      if (updaterMode === "checkFail") throw new BackendError("io", "error sending request (mock)");
      if (updaterMode === "current") return { available: false, version: null };
      updateFound = true;
      return { available: true, version: UPDATE_VERSION };
    },
    async updateInstall() {
      requireUpdater();
      if (!updateFound) throw new BackendError("not_found", "no update to install: check first");
      for (let step = 1; step <= 10; step += 1) {
        await wait(PROGRESS_STEP_MS);
        const progress = { done: Math.round((UPDATE_TOTAL * step) / 10), total: UPDATE_TOTAL };
        for (const listener of [...progressListeners]) listener(progress);
        if (updaterMode === "downloadFail" && step === 4) {
          throw new BackendError("io", "connection closed before message completed (mock)");
        }
      }
      return { version: UPDATE_VERSION };
    },
    async supportStatus() {
      return supportStatus();
    },
    async supportDismiss() {
      requireSupport();
      dismissed = true;
      return supportStatus();
    },
    async supportOpen() {
      requireSupport();
      openings += 1;
      console.info(`[support] the support page would open now (${openings})`);
      return null;
    },
  };

  return {
    methods,
    onUpdateProgress(callback) {
      progressListeners.add(callback);
      return () => {
        progressListeners.delete(callback);
      };
    },
  };
}
