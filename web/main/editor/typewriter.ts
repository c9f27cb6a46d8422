// Typewriter mode: the caret's line is held at 45 % of the view's height while
// writing, gliding there over the fast duration unless motion is reduced.
import type { EditorView } from "@tiptap/pm/view";
import { isReducedMotion, MOTION } from "../../shared/design/motion.ts";

export const READING_LINE = 0.45;

const animations = new WeakMap<Element, number>();

function cancelAnimation(container: Element): void {
  const frame = animations.get(container);
  if (frame !== undefined) cancelAnimationFrame(frame);
  animations.delete(container);
}

function glide(container: HTMLElement, target: number): void {
  const start = container.scrollTop;
  const distance = target - start;
  const duration = MOTION.duration.fast * 1000;
  let began: number | null = null;
  const step = (time: number) => {
    began ??= time;
    const progress = Math.min(1, (time - began) / duration);
    container.scrollTop = start + distance * (1 - (1 - progress) ** 2);
    if (progress < 1) animations.set(container, requestAnimationFrame(step));
    else animations.delete(container);
  };
  animations.set(container, requestAnimationFrame(step));
}

/** The scroll position that puts the caret's middle on the reading line, or null when none is needed. */
export function typewriterTarget(
  box: { top: number; height: number; scrollTop: number; scrollHeight: number; clientHeight: number },
  caret: { top: number; bottom: number },
): number | null {
  if (box.height <= 0) return null;
  const readingLine = box.top + READING_LINE * box.height;
  const middle = (caret.top + caret.bottom) / 2;
  const target = Math.round(Math.min(
    Math.max(0, box.scrollTop + middle - readingLine),
    Math.max(0, box.scrollHeight - box.clientHeight),
  ));
  return Math.abs(target - box.scrollTop) < 1 ? null : target;
}

/** Scrolls the selection to the reading line; answers whether it took the scroll over from the editor. */
export function typewriterScroll(view: EditorView, reducedMotion = isReducedMotion()): boolean {
  const container = view.dom.closest(".qm-view");
  if (!(container instanceof HTMLElement)) return false;
  let caret: { top: number; bottom: number };
  try {
    caret = view.coordsAtPos(view.state.selection.head);
  } catch {
    return false;
  }
  const rect = container.getBoundingClientRect();
  const target = typewriterTarget(
    {
      top: rect.top,
      height: rect.height,
      scrollTop: container.scrollTop,
      scrollHeight: container.scrollHeight,
      clientHeight: container.clientHeight,
    },
    caret,
  );
  if (target === null) return true;
  cancelAnimation(container);
  if (reducedMotion) container.scrollTop = target;
  else glide(container, target);
  return true;
}
