import "../shared/design/sheets.ts";
import "./main.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { IS_NATIVE, loadBackend } from "../shared/backend/index.ts";
import { startAppearance } from "../shared/boot.ts";
import { resolveProseStyles } from "../shared/design/prose.ts";
import { setProseStyleResolver } from "../shared/markdown/index.ts";
import { installDropGuard } from "../shared/settings/drop-guard.ts";
import { CaptureList } from "./captures/CaptureList.tsx";
import { NotePage } from "./editor/NotePage.tsx";
import { SettingsPage } from "./settings/SettingsPage.tsx";
import { installFilesEnv } from "./shell/files-env.ts";
import { LibrarySidebar } from "./library/LibrarySidebar.tsx";
import { CommandPalette } from "./palette/CommandPalette.tsx";
import { AppShell } from "./shell/AppShell.tsx";
import { startListing } from "./shell/startup.ts";
import { installTooltips } from "./ground/tooltip.ts";
import { installDragMarker } from "./shell/window-chrome.ts";

const backend = loadBackend();
void backend.then(installFilesEnv);
// Asked for before the first frame is drawn: the host lists while the page draws.
void backend.then(startListing);
startAppearance();
installDropGuard(window);
installDragMarker(window);
installTooltips(document);
// Copies and exports carry the prose styles inline.
setProseStyleResolver(resolveProseStyles);
if (!IS_NATIVE) {
  // In a browser, people and page tests reach the window's stores and the actions only native menus run.
  void import("./browser-hooks.ts").then((module) => module.exposeBrowserHooks());
}
createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <AppShell backend={backend} slots={{ note: NotePage, settings: () => <SettingsPage backend={backend} />, sidebar: <LibrarySidebar />, captures: <CaptureList /> }} />
    <CommandPalette />
  </StrictMode>,
);
