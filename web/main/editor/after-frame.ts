// Work that follows the editor's transactions without holding up the frame that shows
// them: what only the chrome around the note shows (the format bar's state, the word
// counts) is worked out once after the next frame, however many transactions came
// before it. A reader that needs it now flushes it.

export interface AfterFrame {
  /** Asks for the task after the next frame; asking again before it runs changes nothing. */
  schedule(): void;
  /** Runs the task now when it was asked for and has not run yet. */
  flush(): void;
  cancel(): void;
}

/** A window that draws no frames (hidden, minimised) still gets the task after this long. */
const BACKSTOP_MS = 250;

export function afterFrame(task: () => void): AfterFrame {
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let backstop: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    if (backstop !== null) clearTimeout(backstop);
    frame = timer = backstop = null;
  };
  const run = () => {
    cancel();
    task();
  };
  const pending = () => frame !== null || timer !== null || backstop !== null;
  return {
    schedule() {
      if (pending()) return;
      backstop = setTimeout(run, BACKSTOP_MS);
      if (typeof requestAnimationFrame !== "function") {
        timer = setTimeout(run, 0);
        return;
      }
      // A timeout queued from the frame's callback runs once that frame has been drawn.
      frame = requestAnimationFrame(() => {
        frame = null;
        timer = setTimeout(run, 0);
      });
    },
    flush() {
      if (pending()) run();
    },
    cancel,
  };
}
