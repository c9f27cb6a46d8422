import type { Settings } from "../backend/records.ts";

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  theme: "system",
  language: "system",
  motion: "system",
  captureHotkey: "Alt+Space",
  launchAtLogin: false,
  typewriter: false,
  exportWatermark: "",
  exportFolder: null,
  onboarded: false,
  sidebarSort: "edited",
  zoom: 100,
  checkUpdates: true,
  updateCheckedAt: null,
  confirmPermanentDelete: true,
});


/** Drag data of a sidebar row: JSON {kind, path}. */
export const ROW_DRAG_TYPE = "application/x-quillmere-row";
/** Drag data of a capture card dragged into the editor. */
export const FRAGMENT_DRAG_TYPE = "application/x-quillmere-fragment";
