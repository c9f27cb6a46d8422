import "../shared/design/sheets.ts";
import "./main.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { loadBackend } from "../shared/backend/index.ts";
import { startAppearance } from "../shared/boot.ts";
import { installDropGuard } from "../shared/settings/drop-guard.ts";
import { App } from "./App.tsx";

const backend = loadBackend();
startAppearance();
installDropGuard(window);
createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <App backend={backend} />
  </StrictMode>,
);
