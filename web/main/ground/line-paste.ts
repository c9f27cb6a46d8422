// A paste into a one-line field that keeps no control characters. The field's own
// filter runs too late for a line break: WebKitGTK turns a pasted line feed into a
// space before any input handler sees it, so "a", line feed, "b" would stay "a b".
// Reading the clipboard's text in the paste event gives both engines the same "ab".
import type { ClipboardEvent } from "react";

// Unicode category Cc: C0 and C1 controls and DEL, line feed and carriage return among them.
const CONTROL = /\p{Cc}/gu;

/** The text without control characters, as the one-line fields keep it. */
export function withoutControls(text: string): string {
  return text.replace(CONTROL, "");
}

/**
 * Pastes the clipboard's plain text without control characters in place of the engine's own
 * paste, as an ordinary insertion (undoable, `maxLength` honoured, one input event). A paste
 * without text (a picture) is left to the engine.
 */
export function pasteAsOneLine(event: ClipboardEvent<HTMLInputElement>): void {
  const text = event.clipboardData?.getData("text/plain") ?? "";
  if (text === "") return;
  event.preventDefault();
  const line = withoutControls(text);
  if (line === "") return;
  const input = event.currentTarget;
  if (document.execCommand("insertText", false, line)) return;
  // An engine without the editing command: the same insertion by hand.
  const start = input.selectionStart ?? input.value.length;
  const end = input.selectionEnd ?? start;
  const room = input.maxLength >= 0 ? Math.max(0, input.maxLength - (input.value.length - (end - start))) : line.length;
  let kept = line.slice(0, room);
  if (/[\uD800-\uDBFF]$/.test(kept)) kept = kept.slice(0, -1);
  input.setRangeText(kept, start, end, "end");
  input.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste", data: kept }));
}
