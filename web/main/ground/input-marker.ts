// Keys typed just before the host asks to quit may still be on their way when its
// request arrives: the request overtakes them. The host sends the input marker behind
// them, a press of F24 (key code 135), which no keyboard here types and nothing is
// bound to. Once it has arrived every earlier key has been handled; what those keys
// left for later (a composition's end, work put off to the next task) is waited for
// too, so the editor's text is complete when the page saves.

/** The marker's key code, in WebKitGTK (whose `key` for it is "Unidentified") and in Chromium. */
export const INPUT_MARKER_KEY_CODE = 135;

export function isInputMarker(event: KeyboardEvent): boolean {
  return event.keyCode === INPUT_MARKER_KEY_CODE && !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;
}

export interface InputMarkers {
  /**
   * Settles once the next marker has arrived and the input before it is applied: true, or
   * false when `limitMs` passed first (the marker lost, or a composition that never ended).
   * A page without the focus gets no keys, nor the marker (WebKitGTK drops both): it settles
   * at once.
   */
  next(limitMs: number): Promise<boolean>;
  remove(): void;
}

/** Watches `target` for markers, which no other listener sees. */
export function watchInputMarkers(target: Window = window): InputMarkers {
  let composing = false;
  const arrived = new Set<() => void>();
  const compositionEnded = new Set<() => void>();

  const onKey = (event: KeyboardEvent) => {
    if (!isInputMarker(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.type !== "keydown") return;
    const waiting = [...arrived];
    arrived.clear();
    for (const resolve of waiting) resolve();
  };
  const onCompositionStart = () => {
    composing = true;
  };
  const onCompositionEnd = () => {
    composing = false;
    const waiting = [...compositionEnded];
    compositionEnded.clear();
    for (const resolve of waiting) resolve();
  };
  target.addEventListener("keydown", onKey, true);
  target.addEventListener("keyup", onKey, true);
  target.addEventListener("compositionstart", onCompositionStart, true);
  target.addEventListener("compositionend", onCompositionEnd, true);

  // Resolves once the next marker has arrived and the input before it is applied;
  // `settled` tells whether the caller still waits.
  async function applied(settled: () => boolean): Promise<void> {
    await new Promise<void>((resolve) => arrived.add(resolve));
    if (composing && !settled()) await new Promise<void>((resolve) => compositionEnded.add(resolve));
    // What the last keys put off to the next task (the editor reading a change, a
    // composition's last step) runs before this one.
    await new Promise<void>((resolve) => target.setTimeout(resolve, 0));
  }

  return {
    async next(limitMs) {
      if (!target.document.hasFocus()) return true;
      let timer: number | undefined;
      let settled = false;
      const limit = new Promise<boolean>((resolve) => {
        timer = target.setTimeout(() => resolve(false), limitMs);
      });
      try {
        return await Promise.race([applied(() => settled).then(() => true), limit]);
      } finally {
        settled = true;
        target.clearTimeout(timer);
      }
    },
    remove() {
      target.removeEventListener("keydown", onKey, true);
      target.removeEventListener("keyup", onKey, true);
      target.removeEventListener("compositionstart", onCompositionStart, true);
      target.removeEventListener("compositionend", onCompositionEnd, true);
    },
  };
}
