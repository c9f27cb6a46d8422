// The window's keyboard shortcuts: one ordered table, its matcher, the labels
// shown in tooltips, menus and the palette, and the window listener.
import { useEffect } from "react";
import { isComposingKey } from "../../shared/composing.ts";
import { OS, type Os } from "../../shared/os.ts";
import { runAction } from "./actions.ts";

export interface KeymapEntry {
  action: string;
  /** The physical key, as KeyboardEvent.code. */
  code: string;
  /** Command on macOS, Ctrl elsewhere. */
  mod?: boolean;
  shift?: boolean;
  alt?: boolean;
  /** Also while a text field or the editor has the focus. */
  inText?: boolean;
  /** Also on auto-repeat. */
  repeat?: boolean;
}

/** The order decides labels and menu accelerators: an action is labelled by its first entry. */
export const KEYMAP: readonly KeymapEntry[] = Object.freeze([
  { action: "note.new", code: "KeyN", mod: true, inText: true },
  { action: "sidebar.toggle", code: "KeyL", mod: true, shift: true, inText: true },
  { action: "palette.toggle", code: "KeyK", mod: true, inText: true },
  { action: "note.copyRich", code: "KeyC", mod: true, shift: true, inText: true },
  { action: "note.export", code: "KeyE", mod: true, inText: true },
  { action: "find.open", code: "KeyF", mod: true, inText: true },
  { action: "find.next", code: "KeyG", mod: true, inText: true },
  { action: "find.prev", code: "KeyG", mod: true, shift: true, inText: true },
  { action: "zoom.in", code: "NumpadAdd", mod: true, inText: true, repeat: true },
  { action: "zoom.in", code: "Equal", mod: true, shift: true, inText: true, repeat: true },
  { action: "zoom.in", code: "Equal", mod: true, inText: true, repeat: true },
  { action: "zoom.out", code: "Minus", mod: true, inText: true, repeat: true },
  { action: "zoom.out", code: "NumpadSubtract", mod: true, inText: true, repeat: true },
  { action: "zoom.reset", code: "Digit0", mod: true, inText: true },
  { action: "zoom.reset", code: "Numpad0", mod: true, inText: true },
  { action: "format.body", code: "Digit0", mod: true, alt: true, inText: true },
  { action: "format.h1", code: "Digit1", mod: true, alt: true, inText: true },
  { action: "format.h2", code: "Digit2", mod: true, alt: true, inText: true },
  { action: "format.h3", code: "Digit3", mod: true, alt: true, inText: true },
  { action: "format.bold", code: "KeyB", mod: true, inText: true },
  { action: "format.italic", code: "KeyI", mod: true, inText: true },
  { action: "format.underline", code: "KeyU", mod: true, inText: true },
  { action: "format.strike", code: "KeyS", mod: true, shift: true, inText: true },
  { action: "format.task", code: "Digit9", mod: true, shift: true, inText: true },
  { action: "format.bulleted", code: "Digit8", mod: true, shift: true, inText: true },
  { action: "format.numbered", code: "Digit7", mod: true, shift: true, inText: true },
  { action: "format.quote", code: "KeyB", mod: true, shift: true, inText: true },
  { action: "format.codeBlock", code: "KeyC", mod: true, alt: true, inText: true },
  { action: "settings.toggle", code: "Comma", mod: true, inText: true },
  { action: "settings.close", code: "Escape" },
  { action: "edit.undo", code: "KeyZ", mod: true },
  { action: "edit.redo", code: "KeyZ", mod: true, shift: true },
]);

/**
 * macOS reaches Quit through the native menu's ⌘Q. Elsewhere GTK accelerators would
 * take keys away from the web view, so the page owns Ctrl+Q itself.
 */
const QUIT_ENTRY: KeymapEntry = Object.freeze({ action: "app.quit", code: "KeyQ", mod: true, inText: true });

export function keymapFor(os: Os): readonly KeymapEntry[] {
  return os === "mac" ? KEYMAP : [...KEYMAP, QUIT_ENTRY];
}

export interface KeyEventLike {
  code: string;
  key?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  repeat?: boolean;
  isComposing?: boolean;
  keyCode?: number;
  target?: EventTarget | null;
}

const NON_TEXT_INPUTS = new Set(["button", "checkbox", "radio", "range", "color", "submit", "reset", "file", "image"]);

/** Content-editable elements, text areas, selects and text-like inputs. */
export function isTextTarget(target: EventTarget | null | undefined): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const element = target as HTMLElement;
  // Some DOMs (jsdom) leave isContentEditable undefined; the attribute decides there.
  if (element.isContentEditable ?? element.closest("[contenteditable]:not([contenteditable=\"false\"])") !== null) return true;
  const tag = element.tagName.toLowerCase();
  if (tag === "textarea" || tag === "select") return true;
  if (tag === "input") return !NON_TEXT_INPUTS.has(((element as HTMLInputElement).type || "text").toLowerCase());
  return false;
}

/** The entries a key event triggers, in table order. */
export function matchKeymap(event: KeyEventLike, isMac: boolean): KeymapEntry[] {
  if (isComposingKey(event)) return [];
  const mod = isMac ? event.metaKey : event.ctrlKey;
  const other = isMac ? event.ctrlKey : event.metaKey;
  if (other) return [];
  const inText = isTextTarget(event.target);
  return keymapFor(isMac ? "mac" : "linux").filter((entry) =>
    entry.code === event.code
    && Boolean(entry.mod) === mod
    && Boolean(entry.shift) === event.shiftKey
    && Boolean(entry.alt) === event.altKey
    && (!inText || Boolean(entry.inText))
    && (!event.repeat || Boolean(entry.repeat)));
}

const KEY_LABELS: Record<string, string> = {
  ArrowLeft: "←",
  ArrowRight: "→",
  ArrowUp: "↑",
  ArrowDown: "↓",
  Escape: "⎋",
  Comma: ",",
  BracketLeft: "[",
  BracketRight: "]",
  Backspace: "⌫",
  Delete: "⌦",
  Enter: "↩",
  NumpadEnter: "↩",
  Space: "Space",
  NumpadAdd: "+",
  Equal: "=",
  Minus: "\u2212",
  NumpadSubtract: "\u2212",
  Numpad0: "0",
};

export function keyLabel(code: string): string {
  return KEY_LABELS[code] ?? code.replace(/^(?:Key|Digit)/, "");
}

/** macOS glyphs (⌥⇧⌘); elsewhere one text rule everywhere: "Ctrl+", "Alt+", "Shift+", then the key. */
export function entryLabel(entry: KeymapEntry, os: Os = OS): string {
  const key = keyLabel(entry.code);
  if (os === "mac") return `${entry.alt ? "⌥" : ""}${entry.shift ? "⇧" : ""}${entry.mod ? "⌘" : ""}${key}`;
  return `${entry.mod ? "Ctrl+" : ""}${entry.alt ? "Alt+" : ""}${entry.shift ? "Shift+" : ""}${key}`;
}

/** The label of the action's first keymap entry, or null. */
export function shortcutLabel(action: string, os: Os = OS): string | null {
  const entry = keymapFor(os).find((candidate) => candidate.action === action);
  return entry ? entryLabel(entry, os) : null;
}

/** A button's tooltip: its label, two spaces and the shortcut when the action has one. */
export function tooltipOf(label: string, action?: string, os: Os = OS): string {
  const shortcut = action ? shortcutLabel(action, os) : null;
  return shortcut ? `${label}  ${shortcut}` : label;
}

/** Runs the first matching entry whose action has a handler; a key whose action is missing keeps its default. */
export function handleKeymapEvent(event: KeyboardEvent, isMac = OS === "mac"): void {
  if (event.defaultPrevented) return;
  for (const entry of matchKeymap(event, isMac)) {
    if (runAction(entry.action, "key")) {
      event.preventDefault();
      return;
    }
  }
}

export function installKeymap(target: Window = window): () => void {
  const listener = (event: KeyboardEvent) => handleKeymapEvent(event);
  target.addEventListener("keydown", listener);
  return () => target.removeEventListener("keydown", listener);
}

/** The shell installs the keymap listener once. */
export function useKeymap(): void {
  useEffect(() => installKeymap(window), []);
}
