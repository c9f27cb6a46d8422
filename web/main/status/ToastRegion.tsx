// The toast region: the current toast, its first two actions, and a lifetime
// that stands still while the pointer rests on it.
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useRef } from "react";
import { useReducedMotion, useStore, useTranslate } from "../ground/react-hooks.ts";
import { MOTION } from "../../shared/design/motion.ts";
import { setNotifySink } from "../../shared/notify.ts";
import { dismissToast, showToast, TOAST_DURATION_MS, ToastStore, type Toast } from "./toasts.ts";

/** A countdown that can be paused and resumed with what is left. */
export class Countdown {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private startedAt = 0;

  constructor(private remaining: number, private readonly done: () => void) {}

  start(): void {
    if (this.timer !== null) return;
    this.startedAt = Date.now();
    this.timer = setTimeout(this.done, this.remaining);
  }

  pause(): void {
    if (this.timer === null) return;
    clearTimeout(this.timer);
    this.timer = null;
    this.remaining = Math.max(0, this.remaining - (Date.now() - this.startedAt));
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

function ToastView({ toast }: { toast: Toast }) {
  const reduce = useReducedMotion();
  const clock = useRef<Countdown | null>(null);
  useEffect(() => {
    const countdown = new Countdown(toast.duration ?? TOAST_DURATION_MS, () => dismissToast(toast.id));
    clock.current = countdown;
    countdown.start();
    return () => countdown.cancel();
  }, [toast]);
  const hidden = { opacity: 0, filter: `blur(${MOTION.blur}px)` };
  const transition = reduce ? { duration: 0 } : { duration: MOTION.duration.fast, ease: MOTION.ease.expo };
  return (
    <motion.div
      className="qm-toast"
      initial={reduce ? false : hidden}
      animate={{ opacity: 1, filter: "blur(0px)" }}
      exit={reduce ? { opacity: 0, transition: { duration: 0 } } : hidden}
      transition={transition}
      onPointerEnter={() => clock.current?.pause()}
      onPointerLeave={() => clock.current?.start()}
    >
      <span className="qm-toast__message">{toast.message}</span>
      {(toast.actions ?? []).slice(0, 2).map((action, index) => (
        <button
          key={index}
          type="button"
          className="kd-btn kd-btn--sm qm-toast__action"
          onClick={() => {
            dismissToast(toast.id);
            action.run();
          }}
        >
          {action.label}
        </button>
      ))}
    </motion.div>
  );
}

export function ToastRegion() {
  const t = useTranslate();
  const current = useStore(ToastStore, (state) => state.current);
  useEffect(() => {
    setNotifySink((message) => {
      showToast({ message });
    });
    return () => setNotifySink(null);
  }, []);
  return (
    <div className="qm-toasts" role="status" aria-live="polite" aria-label={t("toast.region")}>
      <AnimatePresence>{current && <ToastView key={current.id} toast={current} />}</AnimatePresence>
    </div>
  );
}
