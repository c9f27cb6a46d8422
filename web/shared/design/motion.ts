// Reduced motion: the user's choice when set, else the system preference, kept
// on the document as data-reduced-motion and told to listeners.
import type { Motion } from "../backend/records.ts";

type Listener = (reduced: boolean) => void;

let override: boolean | null = null;
let reduced = false;
let query: MediaQueryList | null = null;
const listeners = new Set<Listener>();

function systemPrefersReduced(): boolean {
  return query?.matches ?? false;
}

function update(): void {
  const next = override ?? systemPrefersReduced();
  if (next === reduced && (typeof document === "undefined"
    || document.documentElement.hasAttribute("data-reduced-motion") === next)) return;
  reduced = next;
  if (typeof document !== "undefined") {
    document.documentElement.toggleAttribute("data-reduced-motion", next);
  }
  for (const listener of [...listeners]) listener(next);
}

if (typeof window !== "undefined" && typeof window.matchMedia === "function") {
  query = window.matchMedia("(prefers-reduced-motion: reduce)");
  query.addEventListener("change", update);
}

/** null follows the system; true reduces; false does not. */
export function setMotionOverride(value: boolean | null): void {
  override = value;
  update();
}

export function motionOverrideOf(motion: Motion): boolean | null {
  return motion === "off" ? true : motion === "on" ? false : null;
}

export function isReducedMotion(): boolean {
  return reduced;
}

export function onReducedMotionChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Motion presets of animated components, in seconds; they mirror the duration and easing tokens. */
export const MOTION = {
  duration: { fast: 0.12, base: 0.2, slow: 0.3, page: 0.4, media: 0.5 },
  ease: {
    out: [0, 0, 0.58, 1] as const,
    expo: [0.22, 1, 0.36, 1] as const,
    inOut: [0.42, 0, 0.58, 1] as const,
  },
  shift: { sm: 4, md: 8 },
  stagger: 0.05,
  blur: 6,
} as const;

export type RevealVariant = "rise" | "quick" | "page" | "fade";

/** Start and end of a reveal, with its transition; shown at once under reduced motion. */
export function reveal(variant: RevealVariant, index = 0, reduce = reduced) {
  const shift = variant === "rise" ? MOTION.shift.md : variant === "quick" ? MOTION.shift.sm : 0;
  const duration = variant === "quick" ? 0.2 : variant === "page" ? 0.4 : 0.3;
  const visible = { opacity: 1, filter: "blur(0px)", y: 0 };
  if (reduce) return { initial: visible, animate: visible, transition: { duration: 0 } };
  return {
    initial: { opacity: 0, filter: `blur(${MOTION.blur}px)`, y: shift },
    animate: visible,
    transition: { duration, ease: MOTION.ease.out, delay: index * MOTION.stagger },
  };
}
