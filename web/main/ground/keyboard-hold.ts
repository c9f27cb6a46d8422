// Keys typed while an overlay opens are kept for it: the overlay holds the
// keyboard before it opens and claims what was typed once it is ready. A new note
// holds them the same way until its editor exists, and takes every key in order.
import { isComposingKey } from "../../shared/composing.ts";
import { isInputMarker } from "./input-marker.ts";

/**
 * "text": the typed text, for a field; "keys": nothing, every key swallowed; "note": text and
 * the editing keys in order, for the editor of a note being made.
 */
export type HoldMode = "text" | "keys" | "note";

export const HOLD_TIMEOUT_MS = 1500;

/** One thing typed during a hold of mode "note": text, pasted text, or a key that edits. */
export type HeldStep =
  | { text: string }
  | { paste: string }
  | { key: string; code: string; shiftKey: boolean; altKey: boolean; ctrlKey: boolean; metaKey: boolean };

interface Hold {
  mode: HoldMode;
  text: string;
  steps: HeldStep[];
  escaped: boolean;
  prev: HTMLElement | null;
  timer: ReturnType<typeof setTimeout> | null;
}

export interface Claim {
  text: string;
  steps: HeldStep[];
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

/** The keys a note's editor acts on besides text; others would only move the focus or scroll. */
const EDITING_KEYS = new Set([
  "Enter", "Backspace", "Delete", "Tab", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End",
]);

const isText = (key: string) => [...key].length === 1;

/** Keys a hold lets through to the window: shortcuts, except in "keys" mode. */
const passesThrough = (mode: HoldMode, event: KeyboardEvent) =>
  mode !== "keys" && (event.metaKey || event.ctrlKey) && event.key !== "Escape";

function addText(current: Hold, text: string): void {
  if (current.mode === "text") {
    current.text += text;
    return;
  }
  const last = current.steps.at(-1);
  if (last && "text" in last) last.text += text;
  else current.steps.push({ text });
}

// After Escape a new note's editor would have let the focus go: what follows is not held for it.
const holding = (current: Hold | null): current is Hold => current !== null && !(current.mode === "note" && current.escaped);

function onKeyDown(event: KeyboardEvent): void {
  // The host's input marker is no key typed: it goes on to its own listener.
  if (!holding(hold) || isInputMarker(event)) return;
  const composingNow = composing || isComposingKey(event);
  if (!composingNow && passesThrough(hold.mode, event)) return;
  swallow(event);
  if (composingNow) return;
  if (event.key === "Escape") {
    hold.escaped = true;
    if (hold.mode === "note") hold.steps.push(keyStep(event));
    return;
  }
  if (hold.mode === "keys") return;
  if (hold.mode === "text") {
    if (event.key === "Backspace") hold.text = dropLastCodePoint(hold.text);
    else if (isText(event.key) && !event.metaKey && !event.ctrlKey) hold.text += event.key;
    return;
  }
  if (isText(event.key)) addText(hold, event.key);
  else if (EDITING_KEYS.has(event.key)) hold.steps.push(keyStep(event));
}

function keyStep(event: KeyboardEvent): HeldStep {
  const { key, code, shiftKey, altKey, ctrlKey, metaKey } = event;
  return { key, code, shiftKey, altKey, ctrlKey, metaKey };
}

function onKeyPress(event: KeyboardEvent): void {
  if (holding(hold)) swallow(event);
}

function onBeforeInput(event: InputEvent): void {
  if (!holding(hold)) return;
  swallow(event);
  if (hold.mode !== "keys" && !composing && !event.isComposing && typeof event.data === "string") addText(hold, event.data);
}

function onPaste(event: ClipboardEvent): void {
  if (!holding(hold)) return;
  swallow(event);
  const pasted = event.clipboardData?.getData("text/plain") ?? "";
  if (hold.mode === "text") hold.text += pasted.replace(/\r\n|\r|\n/g, " ");
  else if (hold.mode === "note" && pasted !== "") hold.steps.push({ paste: pasted });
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
  if (ended?.timer) clearTimeout(ended.timer);
  hold = null;
  return ended;
}

function startTimer(limit: number | null): ReturnType<typeof setTimeout> | null {
  if (limit === null) return null;
  return setTimeout(() => {
    console.warn("[typing] an overlay did not claim the keyboard; giving it back");
    releaseKeyboard(hold?.mode);
  }, limit);
}

/**
 * Holds the keyboard for what opens next; a hold already running takes the new mode and limit.
 * A null limit holds until a claim or a release.
 */
export function holdKeyboard(mode: HoldMode = "text", target: Window = window, limit: number | null = HOLD_TIMEOUT_MS): void {
  install(target);
  if (hold) {
    if (hold.timer) clearTimeout(hold.timer);
    hold.mode = mode;
    hold.timer = startTimer(limit);
    return;
  }
  const active = target.document.activeElement as HTMLElement | null;
  const prev = active && active !== target.document.body ? active : null;
  prev?.blur();
  hold = { mode, text: "", steps: [], escaped: false, prev, timer: startTimer(limit) };
}

/** The overlay takes over: the hold ends and hands over what was typed meanwhile. */
export function claimKeyboard(): Claim {
  const ended = end();
  return ended
    ? { text: ended.text, steps: ended.steps, escaped: ended.escaped, prev: ended.prev }
    : { text: "", steps: [], escaped: false, prev: null };
}

/**
 * Ends a hold without handing it over; the focus goes back where it was when nothing else took
 * it. A new note's hold ("note") ends only when asked by that mode: an overlay closing meanwhile
 * leaves the keys to the note.
 */
export function releaseKeyboard(mode?: HoldMode): void {
  if (hold?.mode === "note" && mode !== "note") return;
  const ended = end();
  const prev = ended?.prev;
  if (!prev || !prev.isConnected) return;
  const active = prev.ownerDocument.activeElement;
  if (active === null || active === prev.ownerDocument.body) prev.focus({ preventScroll: true });
}

export function isKeyboardHeld(mode?: HoldMode): boolean {
  return hold !== null && (mode === undefined || hold.mode === mode);
}
