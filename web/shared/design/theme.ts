// Theme and zoom on the document root, following the settings store.
import type { Theme } from "../backend/records.ts";
import { IS_NATIVE, bridgeWindow } from "../backend/bridge.ts";
import { zoomFactor } from "../settings/zoom.ts";

export function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
  if (IS_NATIVE) {
    bridgeWindow.setTheme(theme === "system" ? null : theme).catch(() => {
      // The window keeps its appearance; the page is already right.
    });
  }
}

export function applyZoom(zoom: unknown): void {
  document.documentElement.style.setProperty("--qm-zoom", String(zoomFactor(zoom)));
}
