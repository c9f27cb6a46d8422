// How many format buttons fit: the bar's width predicted for the layout the
// side columns are moving to, so buttons do not jump while they slide.
import { PANEL_WIDTH, SIDEBAR_WIDTH } from "../ground/layout.ts";

export const BAR_ITEMS = ["heading", "task", "list", "bold", "italic", "underline", "link", "table", "image"] as const;
export type BarItem = (typeof BAR_ITEMS)[number];

export const DEFAULT_MEASURE = 654;

export interface BarLayout {
  barWidth: number;
  /** Whether the bar sits in the main area; the prediction needs it. */
  inMain: boolean;
  mainWidth: number;
  documentWidth: number;
  sidebarOpen: boolean;
  capturesOpen: boolean;
  /** The least start inset (the probe's width); 0 when unknown. */
  probeWidth: number;
  /** The bar's start relative to the main area now. */
  currentInset: number;
  measure: number;
  zoom: number;
}

/** The bar's width once the side columns have finished moving. */
export function predictBarWidth(layout: BarLayout): number {
  const { barWidth, mainWidth, documentWidth } = layout;
  if (!layout.inMain || !(mainWidth > 0) || !(documentWidth > 0)) return barWidth;
  const finalMain = documentWidth - (layout.sidebarOpen ? SIDEBAR_WIDTH : 0) - (layout.capturesOpen ? PANEL_WIDTH : 0);
  const measure = Number.isFinite(layout.measure) && layout.measure > 0 ? layout.measure : DEFAULT_MEASURE;
  const zoom = Number.isFinite(layout.zoom) && layout.zoom > 0 ? layout.zoom : 1;
  const finalInset = layout.probeWidth > 0
    ? Math.max(layout.probeWidth, (finalMain - measure * zoom) / 2)
    : layout.currentInset;
  return barWidth + (finalMain - mainWidth) - (finalInset - layout.currentInset);
}

/** Buttons shown of the nine, every one taken to be as wide as More. */
export function visibleCount(width: number, moreWidth: number, gap: number): number {
  if (!(width > 0) || !(moreWidth > 0)) return BAR_ITEMS.length;
  const count = Math.floor((width - moreWidth) / (moreWidth + (gap > 0 ? gap : 0)));
  return Math.max(0, Math.min(BAR_ITEMS.length, count));
}
