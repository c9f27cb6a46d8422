// Keys typed while an overlay opens are kept for it: the overlay holds the
// keyboard before it opens and claims what was typed once it is ready.
import { isComposingKey } from "./keymap.ts";

export type HoldMode = "text" | "keys";

export const HOLD_TIMEOUT_MS = 1500;

interface Hold {
  mode: HoldMode;
  text: string;
  escaped: boolean;
  prev: HTMLElement | null;
  timer: ReturnType<typeof setTimeout>;
}

export interface Claim {
  text: string;
  escaped: boolean;
  prev: HTMLElement | null;
}

let hold: Hold | null = null;
let installedOn: Window | null = null;
let composing = false;

const dropLastCodePoint = (text: string) => [...text].slice(0, -1).join("");

function swallow(event: Event): void {
  event.preventDefault();
  event.stopImmediatePropagation();
}

function onKeyDown(event: KeyboardEvent): void {
  if (!hold) return;
  const composingNow = composing || isComposingKey(event);
  const shortcut = event.metaKey || event.ctrlKey;
  if (hold.mode === "text" && !composingNow && shortcut && event.key !== "Escape") return;
  swallow(event);
  if (composingNow) return;
  if (event.key === "Escape") {
    hold.escaped = true;
    return;
  }
  if (hold.mode !== "text") return;
  if (event.key === "Backspace") hold.text = dropLastCodePoint(hold.text);
  else if ([...event.key].length === 1 && !shortcut) hold.text += event.key;
}

function onKeyPress(event: KeyboardEvent): void {
  if (hold) swallow(event);
}

function onBeforeInput(event: InputEvent): void {
  if (!hold) return;
  swallow(event);
  if (hold.mode === "text" && !composing && !event.isComposing && typeof event.data === "string") hold.text += event.data;
}

function onPaste(event: ClipboardEvent): void {
  if (!hold) return;
  swallow(event);
  if (hold.mode === "text") hold.text += (event.clipboardData?.getData("text/plain") ?? "").replace(/\r\n|\r|\n/g, " ");
}

const onCompositionStart = () => {
  composing = true;
};
const onCompositionEnd = () => {
  composing = false;
};

function install(target: Window): void {
  if (installedOn === target) return;
  installedOn = target;
  target.addEventListener("keydown", onKeyDown, true);
  target.addEventListener("keypress", onKeyPress, true);
  target.addEventListener("beforeinput", onBeforeInput, true);
  target.addEventListener("paste", onPaste, true);
  target.addEventListener("compositionstart", onCompositionStart, true);
  target.addEventListener("compositionend", onCompositionEnd, true);
}

function end(): Hold | null {
  const ended = hold;
  if (ended) clearTimeout(ended.timer);
  hold = null;
  return ended;
}

function startTimer(): ReturnType<typeof setTimeout> {
  return setTimeout(() => {
    console.warn("[typing] an overlay did not claim the keyboard; giving it back");
    releaseKeyboard();
  }, HOLD_TIMEOUT_MS);
}

export function holdKeyboard(mode: HoldMode = "text", target: Window = window): void {
  install(target);
  if (hold) {
    clearTimeout(hold.timer);
    hold.mode = mode;
    hold.timer = startTimer();
    return;
  }
  const active = target.document.activeElement as HTMLElement | null;
  const prev = active && active !== target.document.body ? active : null;
  prev?.blur();
  hold = { mode, text: "", escaped: false, prev, timer: startTimer() };
}

/** The overlay takes over: the hold ends and hands over what was typed meanwhile. */
export function claimKeyboard(): Claim {
  const ended = end();
  return ended ? { text: ended.text, escaped: ended.escaped, prev: ended.prev } : { text: "", escaped: false, prev: null };
}

/** Ends a hold without handing it over; the focus goes back where it was when nothing else took it. */
export function releaseKeyboard(): void {
  const ended = end();
  const prev = ended?.prev;
  if (!prev || !prev.isConnected) return;
  const active = prev.ownerDocument.activeElement;
  if (active === null || active === prev.ownerDocument.body) prev.focus({ preventScroll: true });
}

export function isKeyboardHeld(): boolean {
  return hold !== null;
}
