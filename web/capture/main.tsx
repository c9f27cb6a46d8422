import "../shared/design/sheets.ts";
import "./capture.css";
import { createRoot } from "react-dom/client";
import { loadBackend } from "../shared/backend/index.ts";
import { BRIDGE, subscribe } from "../shared/backend/bridge.ts";
import type { Settings } from "../shared/backend/records.ts";
import { startAppearance } from "../shared/boot.ts";
import { installDropGuard } from "../shared/settings/drop-guard.ts";
import { loadSettings, SettingsStore } from "../shared/settings/store.ts";

startAppearance();
installDropGuard(window);
const backend = loadBackend();
subscribe(BRIDGE, "settings-changed", (payload) => {
  if (payload && typeof payload === "object") SettingsStore.getState().apply(payload as Settings);
});
backend.then((chosen) => loadSettings(chosen)).catch((error: unknown) => console.error("[capture] backend", error));
createRoot(document.getElementById("root") as HTMLElement).render(<div className="qm-capture" />);
