// Shortcut texts ("Alt+Space"): the grammar shared with the native side, their
// labels, and the recorder's reading of one key press.
import { OS, type Os } from "../os.ts";

export const MODIFIERS = ["Ctrl", "Alt", "Shift", "Cmd"] as const;
export type Modifier = (typeof MODIFIERS)[number];

export const PUNCTUATION_KEYS = [
  "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Comma", "Period", "Slash",
  "Backquote",
] as const;

const KEY_GLYPHS: Record<string, string> = {
  Minus: "-", Equal: "=", BracketLeft: "[", BracketRight: "]", Backslash: "\\", Semicolon: ";", Quote: "'",
  Comma: ",", Period: ".", Slash: "/", Backquote: "`",
};

const MAC_MODIFIER_GLYPHS: Record<string, string> = { Ctrl: "⌃", Alt: "⌥", Shift: "⇧", Cmd: "⌘" };
// Off macOS the Command position is the Super (logo) key.
const TEXT_MODIFIER_NAMES: Record<string, string> = { Ctrl: "Ctrl", Alt: "Alt", Shift: "Shift", Cmd: "Super" };

/** Shortcuts the recorder refuses because the desktop or the application uses them. */
export const RESERVED_HOTKEYS: Record<Os, readonly string[]> = {
  mac: [
    "Cmd+Space", "Ctrl+Space", "Ctrl+Alt+Space", "Alt+Cmd+Space", "Cmd+Tab", "Cmd+Q", "Cmd+W", "Cmd+H", "Cmd+M",
    "Cmd+Backquote", "Cmd+Comma",
  ],
  linux: [
    "Cmd+Space", "Ctrl+Space", "Cmd+Tab", "Alt+Tab", "Alt+F2", "Alt+F4", "Ctrl+Alt+T", "Ctrl+Q", "Ctrl+W",
    "Ctrl+Comma",
  ],
};

function isFunctionKey(key: string): boolean {
  const match = /^F([1-9]\d?)$/.exec(key);
  return match !== null && Number(match[1]) <= 20;
}

function isKeyName(key: string): boolean {
  return /^[A-Z0-9]$/.test(key) || key === "Space" || isFunctionKey(key)
    || (PUNCTUATION_KEYS as readonly string[]).includes(key);
}

export function isValidHotkey(text: unknown): boolean {
  if (typeof text !== "string") return false;
  const parts = text.split("+");
  const key = parts.pop() as string;
  if (!isKeyName(key)) return false;
  let last = -1;
  for (const modifier of parts) {
    const rank = (MODIFIERS as readonly string[]).indexOf(modifier);
    if (rank <= last) return false;
    last = rank;
  }
  return isFunctionKey(key) || parts.some((modifier) => modifier !== "Shift");
}

function keyGlyph(key: string): string {
  return KEY_GLYPHS[key] ?? key;
}

function split(text: string): { modifiers: string[]; key: string } {
  const parts = text.split("+");
  const key = parts.pop() as string;
  return { modifiers: parts, key };
}

/** The pieces of a label: one per modifier and one for the key. */
export function hotkeyKeycaps(text: string, os: Os = OS): string[] {
  const { modifiers, key } = split(text);
  const names = os === "mac" ? MAC_MODIFIER_GLYPHS : TEXT_MODIFIER_NAMES;
  return [...modifiers.map((modifier) => names[modifier] ?? modifier), keyGlyph(key)];
}

/** macOS: "⌥Space", "⌘⇧K". Elsewhere: "Alt+Space", "Ctrl+Alt+K", Cmd shown as "Super". */
export function hotkeyLabel(text: string, os: Os = OS): string {
  const caps = hotkeyKeycaps(text, os);
  return os === "mac" ? caps.join("") : caps.join("+");
}

/** For sentences: on macOS a blank between the glyphs and a key name longer than one character ("⌥ Space"). */
export function hotkeyLabelSpaced(text: string, os: Os = OS): string {
  if (os !== "mac") return hotkeyLabel(text, os);
  const caps = hotkeyKeycaps(text, os);
  const key = caps.pop() as string;
  if (caps.length > 0 && key.length > 1) return `${caps.join("")} ${key}`;
  return caps.join("") + key;
}

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export type RecordResult =
  | { kind: "cancel" }
  | { kind: "held"; label: string }
  | { kind: "ignore" }
  | { kind: "reserved"; hotkey: string }
  | { kind: "set"; hotkey: string };

const MODIFIER_CODES = new Set([
  "ControlLeft", "ControlRight", "AltLeft", "AltRight", "ShiftLeft", "ShiftRight", "MetaLeft", "MetaRight", "OSLeft",
  "OSRight", "CapsLock", "Fn",
]);
const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta"]);

/** The key name from the physical key, so that the keyboard layout does not matter. */
function keyNameOfCode(code: string): string | null {
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1] as string;
  match = /^Digit([0-9])$/.exec(code);
  if (match) return match[1] as string;
  if (code === "Space" || code === "Tab" || isFunctionKey(code)) return code;
  return (PUNCTUATION_KEYS as readonly string[]).includes(code) ? code : null;
}

export function recordHotkey(event: KeyPress, os: Os = OS): RecordResult {
  const held: Modifier[] = [];
  if (event.ctrlKey) held.push("Ctrl");
  if (event.altKey) held.push("Alt");
  if (event.shiftKey) held.push("Shift");
  if (event.metaKey) held.push("Cmd");
  if (event.key === "Escape" || event.code === "Escape") return { kind: "cancel" };
  if (MODIFIER_CODES.has(event.code) || MODIFIER_KEYS.has(event.key)) {
    if (held.length === 0) return { kind: "ignore" };
    const caps = hotkeyKeycaps(`${held.join("+")}+X`, os).slice(0, -1);
    return { kind: "held", label: os === "mac" ? caps.join("") : caps.join("+") };
  }
  const key = keyNameOfCode(event.code);
  if (key === null || !held.some((modifier) => modifier !== "Shift")) return { kind: "ignore" };
  const hotkey = [...held, key].join("+");
  if (RESERVED_HOTKEYS[os].includes(hotkey)) return { kind: "reserved", hotkey };
  return isValidHotkey(hotkey) ? { kind: "set", hotkey } : { kind: "ignore" };
}
