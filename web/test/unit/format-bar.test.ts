// The format bar's width prediction and visible count, and which editor its shortcuts act on.
import { describe, expect, it } from "vitest";
import { predictBarWidth, visibleCount, type BarLayout } from "../../main/format/visible-count.ts";

// A window 1000 wide, sidebar closing: the main area is 768 now and will be 1000.
const base: BarLayout = {
  barWidth: 400, inMain: true, mainWidth: 768, documentWidth: 1000, sidebarOpen: false, capturesOpen: false,
  probeWidth: 48, currentInset: 48, measure: 654, zoom: 1,
};

describe("predicted bar width", () => {
  it.each([
    // The final main area is 1000: inset (1000 - 654) / 2 = 173, so the bar gains 232 and loses 125.
    ["sidebar closing, wide enough to centre the text", {}, 400 + 232 - 125],
    ["sidebar opening: the main area ends at 768, inset (768-654)/2 = 57", { mainWidth: 1000, sidebarOpen: true, currentInset: 173, barWidth: 600 }, 600 - 232 + 116],
    ["Captures column opening as well: 448 wide, inset stays the probe's", { sidebarOpen: true, capturesOpen: true }, 400 + (448 - 768)],
    ["zoom widens the measure: the inset shrinks to the probe", { zoom: 2 }, 400 + 232],
    ["an unreadable measure and zoom count as 654 and 1", { measure: Number.NaN, zoom: Number.NaN }, 400 + 232 - 125],
    ["a probe without width keeps the current inset", { probeWidth: 0 }, 400 + 232],
    ["outside the main area: the bar's own width", { inMain: false }, 400],
    ["a main area without width: the bar's own width", { mainWidth: 0 }, 400],
  ] as [string, Partial<BarLayout>, number][])("%s", (_name, patch, expected) => {
    expect(predictBarWidth({ ...base, ...patch })).toBeCloseTo(expected, 6);
  });
});

describe("visible count", () => {
  it.each([
    ["all fit", 400, 28, 4, 9],
    ["one button's width short of ten", 28 + 8 * 32 + 31, 28, 4, 8],
    ["exactly eight", 28 + 8 * 32, 28, 4, 8],
    ["room for More only", 40, 28, 4, 0],
    ["narrower than More", 10, 28, 4, 0],
    ["no width yet: all nine", 0, 28, 4, 9],
    ["no More width yet: all nine", 300, 0, 4, 9],
  ])("%s", (_name, width, more, gap, expected) => {
    expect(visibleCount(width, more, gap)).toBe(expected);
  });
});
