// The work that follows the editor's transactions once their frame is drawn: one run
// for many transactions, never before the frame's callback, and now when flushed.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { afterFrame } from "../../main/editor/after-frame.ts";

let frames: (() => void)[] = [];
const drawFrame = () => {
  for (const callback of frames.splice(0)) callback();
};

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: () => void) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => {
    frames[id - 1] = () => {};
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("after the frame", () => {
  it("runs once after the frame that follows many transactions, and again after a later one", () => {
    const task = vi.fn();
    const later = afterFrame(task);
    for (let key = 0; key < 5; key += 1) later.schedule();
    vi.advanceTimersByTime(0);
    expect(task).not.toHaveBeenCalled();
    drawFrame();
    expect(task).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(task).toHaveBeenCalledTimes(1);
    later.schedule();
    drawFrame();
    vi.advanceTimersByTime(0);
    expect(task).toHaveBeenCalledTimes(2);
    // Nothing left behind: the backstop of a run task is gone with it.
    vi.advanceTimersByTime(1000);
    expect(task).toHaveBeenCalledTimes(2);
  });

  it("a flush runs pending work at once and only once; without pending work it runs nothing", () => {
    const task = vi.fn();
    const later = afterFrame(task);
    later.flush();
    expect(task).not.toHaveBeenCalled();
    later.schedule();
    later.flush();
    expect(task).toHaveBeenCalledTimes(1);
    drawFrame();
    vi.advanceTimersByTime(1000);
    expect(task).toHaveBeenCalledTimes(1);
  });

  it("a cancelled task never runs; a window that draws no frame still gets it", () => {
    const cancelled = vi.fn();
    const first = afterFrame(cancelled);
    first.schedule();
    first.cancel();
    drawFrame();
    vi.advanceTimersByTime(1000);
    expect(cancelled).not.toHaveBeenCalled();

    const hidden = vi.fn();
    afterFrame(hidden).schedule();
    vi.advanceTimersByTime(249);
    expect(hidden).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(hidden).toHaveBeenCalledTimes(1);
  });
});
