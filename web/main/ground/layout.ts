// Which side columns are open, and the rule that closes them when the window
// is too narrow and reopens them when there is room again.
import { createStore } from "../../shared/store/store.ts";

export type Side = "left" | "right";

export interface LayoutState {
  sidebarOpen: boolean;
  panelOpen: boolean;
}

export const LayoutStore = createStore<LayoutState>(() => ({ sidebarOpen: true, panelOpen: false }));

export const SIDEBAR_WIDTH = 232;
export const PANEL_WIDTH = 320;
export const MIN_MAIN_BOTH = 480;
export const MIN_MAIN_ONE = 440;
export const REOPEN_MARGIN = 24;

export interface Columns {
  left: boolean;
  right: boolean;
}

export interface AutoCloseInput {
  width: number;
  request: Columns;
  auto: readonly Side[];
  opened: readonly Side[];
  trigger: "user" | "resize";
}

export interface AutoCloseResult {
  columns: Columns;
  auto: Side[];
}

const other = (side: Side): Side => (side === "left" ? "right" : "left");

function mainWidth(width: number, columns: Columns): number {
  return width - (columns.left ? SIDEBAR_WIDTH : 0) - (columns.right ? PANEL_WIDTH : 0);
}

function fits(width: number, columns: Columns, margin: number): boolean {
  return mainWidth(width, columns) >= (columns.left && columns.right ? MIN_MAIN_BOTH : MIN_MAIN_ONE) + margin;
}

const withSide = (columns: Columns, side: Side, open: boolean): Columns => ({ ...columns, [side]: open });

/** The auto-close rule as a pure function of the width, the request and the memory. */
export function autoClose({ width, request, auto, opened, trigger }: AutoCloseInput): AutoCloseResult {
  if (width <= 0) return { columns: { ...request }, auto: [...auto] };
  const memory: Side[] = [];
  for (const side of auto) if (!request[side] && !memory.includes(side)) memory.push(side);
  let columns = { ...request };
  let order: Side[] = ["left", "right"];
  if (trigger === "user" && opened.length > 0) {
    const chosen = opened[0]!;
    const alone = withSide(withSide({ left: false, right: false }, chosen, true), other(chosen), false);
    order = fits(width, alone, 0) ? [other(chosen), chosen] : [chosen, other(chosen)];
  }
  for (const side of order) {
    if (columns[side] && !fits(width, columns, 0)) {
      columns = withSide(columns, side, false);
      memory.push(side);
    }
  }
  while (memory.length > 0) {
    const side = memory[memory.length - 1]!;
    const reopened = withSide(columns, side, true);
    if (!fits(width, reopened, REOPEN_MARGIN)) break;
    columns = reopened;
    memory.pop();
  }
  return { columns, auto: memory };
}

// ---------------------------------------------------------------------------
// The rule applied to the page

let auto: Side[] = [];
let opened: Side[] = [];
let writing = false;

const viewportWidth = () => (typeof document === "undefined" ? 0 : document.documentElement.clientWidth);

function run(request: Columns, trigger: "user" | "resize"): void {
  const result = autoClose({ width: viewportWidth(), request, auto, opened, trigger });
  auto = result.auto;
  const { sidebarOpen, panelOpen } = LayoutStore.getState();
  const patch: Partial<LayoutState> = {};
  if (result.columns.left !== sidebarOpen) patch.sidebarOpen = result.columns.left;
  if (result.columns.right !== panelOpen) patch.panelOpen = result.columns.right;
  if (Object.keys(patch).length === 0) return;
  writing = true;
  try {
    LayoutStore.setState(patch);
  } finally {
    writing = false;
  }
}

const current = (): Columns => {
  const { sidebarOpen, panelOpen } = LayoutStore.getState();
  return { left: sidebarOpen, right: panelOpen };
};

function userSets(side: Side, open: boolean): void {
  auto = auto.filter((entry) => entry !== side);
  if (open) opened = [side, ...opened.filter((entry) => entry !== side)];
  run(withSide(current(), side, open), open ? "user" : "resize");
}

export function setSidebarOpen(open: boolean): void {
  userSets("left", open);
}

export function setPanelOpen(open: boolean): void {
  userSets("right", open);
}

export function relayout(): void {
  run(current(), "resize");
}

/** Window resizes and layout changes made elsewhere run the rule; answers the remover. */
export function installAutoClose(target: Window = window): () => void {
  const onResize = () => relayout();
  target.addEventListener("resize", onResize);
  const unsubscribe = LayoutStore.subscribe(() => {
    if (!writing) relayout();
  });
  relayout();
  return () => {
    target.removeEventListener("resize", onResize);
    unsubscribe();
  };
}

export function resetLayout(): void {
  auto = [];
  opened = [];
  writing = true;
  try {
    LayoutStore.setState({ sidebarOpen: true, panelOpen: false });
  } finally {
    writing = false;
  }
}
