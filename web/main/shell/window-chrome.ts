// The window's own title band: pressing its empty area drags the window, a
// double click there does what the desktop does with title bars. And the drag
// marker on the document while anything is dragged over the page.
import { invoke, bridgeWindow } from "../../shared/backend/index.ts";

export const TITLE_BAND_HEIGHT = 56;

const BAND = ".qm-titlebar, .qm-corner, .qm-panel__bar";
const INTERACTIVE = [
  "button", "a", "input", "select", "textarea", "label", "ul", "ol", "[role=\"radio\"]", "[role=\"button\"]",
  "[role=\"dialog\"]", "[role=\"listbox\"]", "[role=\"menu\"]", "[role=\"grid\"]", "[contenteditable]", "[data-no-drag]",
  ".kd-scrim", ".kd-dialog",
].join(", ");

export type BandPress = "drag" | "double" | null;

/** What a primary-button press does to the window: drag it, double-click it, or nothing. */
export function bandPress(event: Pick<MouseEvent, "button" | "ctrlKey" | "clientY" | "detail" | "target">): BandPress {
  if (event.button !== 0 || event.ctrlKey || event.clientY >= TITLE_BAND_HEIGHT) return null;
  const target = event.target as Element | null;
  if (!target || typeof target.closest !== "function") return null;
  if (!target.closest(BAND) || target.closest(INTERACTIVE)) return null;
  return event.detail === 2 ? "double" : "drag";
}

export function installTitleBarDrag(target: Window = window): () => void {
  const onPress = (event: MouseEvent) => {
    const press = bandPress(event);
    if (press === null) return;
    event.preventDefault();
    const call = press === "double" ? invoke("titlebar_double_click") : bridgeWindow.startDragging();
    call.catch((error: unknown) => console.error("[window] drag", error));
  };
  target.addEventListener("mousedown", onPress, true);
  return () => target.removeEventListener("mousedown", onPress, true);
}

/** "data-qm-drag" on the document element while a drag is under way in or over the page. */
export function installDragMarker(target: Window = window): () => void {
  const root = target.document.documentElement;
  let inside = 0;
  let started = false;
  const update = () => root.toggleAttribute("data-qm-drag", started || inside > 0);
  const clear = () => {
    inside = 0;
    started = false;
    update();
  };
  const listeners: [string, EventListener][] = [
    ["dragstart", () => {
      started = true;
      update();
    }],
    ["dragenter", () => {
      inside += 1;
      update();
    }],
    ["dragleave", () => {
      inside = Math.max(0, inside - 1);
      update();
    }],
    ["dragend", clear],
    ["drop", clear],
  ];
  for (const [name, listener] of listeners) target.addEventListener(name, listener, true);
  return () => {
    for (const [name, listener] of listeners) target.removeEventListener(name, listener, true);
    root.removeAttribute("data-qm-drag");
  };
}
