// The capture panel's page: plain DOM, loaded once when the host creates the panel
// and kept for the life of the process.
import "../shared/design/sheets.ts";
import "./capture.css";
import { BRIDGE } from "../shared/backend/bridge.ts";
import { startAppearance } from "../shared/boot.ts";
import { installDropGuard } from "../shared/settings/drop-guard.ts";
import { SettingsStore } from "../shared/settings/store.ts";
import { type CaptureAdapter, nativeAdapter, simulatedAdapter } from "./adapter.ts";
import { type CaptureController, mountCapture } from "./capture-card.ts";

declare global {
  interface Window {
    __qmCapture?: Pick<CaptureController, "fill" | "submit" | "escape" | "close">;
  }
}

async function chooseAdapter(): Promise<CaptureAdapter> {
  if (BRIDGE !== null) return nativeAdapter(BRIDGE);
  // The simulated workspace is loaded only in a browser, so it never ships into the panel's code path.
  const { getMockBackend } = await import("../shared/mock/mock-backend.ts");
  return simulatedAdapter(getMockBackend());
}

async function start(): Promise<void> {
  startAppearance();
  installDropGuard(window);
  const adapter = await chooseAdapter();
  adapter.settingsGet()
    .then((settings) => SettingsStore.getState().apply(settings))
    .catch((error: unknown) => console.error("[capture] settings not read; using the cached ones", error));
  adapter.onSettings((settings) => SettingsStore.getState().apply(settings));
  const controller = mountCapture(document.getElementById("root") as HTMLElement, adapter);
  const { fill, submit, escape, close } = controller;
  window.__qmCapture = { fill, submit, escape, close };
}

start().catch((error: unknown) => console.error("[capture] start failed", error));
