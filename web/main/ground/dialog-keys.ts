// The key rules every modal dialog shares: Escape cancels, Tab cycles inside,
// Enter presses the focused or the primary button, and nothing reaches the
// window's keymap while the dialog is open.
import { type RefObject, useEffect, useRef } from "react";
import { isComposingKey } from "../../shared/composing.ts";

const NON_TEXT_INPUTS = new Set(["button", "checkbox", "radio", "submit", "reset", "image", "file", "range", "color"]);

function isTextField(element: Element): boolean {
  const tag = element.tagName.toLowerCase();
  if (tag === "textarea" || (element as HTMLElement).isContentEditable) return true;
  return tag === "input" && !NON_TEXT_INPUTS.has(((element as HTMLInputElement).type || "text").toLowerCase());
}

function focusables(dialog: HTMLElement): HTMLElement[] {
  const candidates = dialog.querySelectorAll<HTMLElement>("button, input, textarea, [tabindex]");
  return Array.from(candidates).filter((element) => {
    if ((element as HTMLButtonElement).disabled) return false;
    if (element.tabIndex < 0) return false;
    return !element.closest("[data-hidden], [aria-hidden=\"true\"]");
  });
}

/** Handles one key press for a dialog; exported for tests. */
export function dialogKeyDown(
  event: KeyboardEvent,
  dialog: HTMLElement,
  onEscape: () => void,
  primary: HTMLElement | null,
): void {
  const active = dialog.ownerDocument.activeElement;
  const inner = active && active !== dialog && dialog.contains(active) ? active as HTMLElement : null;
  const innerField = inner !== null && isTextField(inner);
  const stop = () => {
    event.preventDefault();
    event.stopPropagation();
  };
  if (isComposingKey(event)) {
    if (!innerField) event.stopPropagation();
    return;
  }
  if (event.key === "Escape") {
    stop();
    onEscape();
    return;
  }
  if (event.key === "Tab") {
    stop();
    const list = focusables(dialog);
    if (list.length === 0) return;
    const at = inner ? list.indexOf(inner) : -1;
    const next = at < 0
      ? (event.shiftKey ? list[list.length - 1] : list[0])
      : list[(at + (event.shiftKey ? list.length - 1 : 1)) % list.length];
    next?.focus();
    return;
  }
  if (event.key === "Enter" && !event.metaKey && !event.ctrlKey && !event.altKey) {
    if (innerField) return;
    stop();
    // A radio of a segmented group is a button too, but Enter on a choice means "go", as in a form.
    const pressable = inner && inner.tagName.toLowerCase() === "button" && inner.getAttribute("role") !== "radio";
    const button = pressable && !(inner as HTMLButtonElement).disabled ? inner : null;
    (button ?? primary)?.click();
    return;
  }
  if (!inner) {
    event.stopPropagation();
    if (!(active && dialog.contains(active)) && !event.metaKey && !event.ctrlKey) event.preventDefault();
  }
}

export function useDialogKeys(
  active: boolean,
  dialog: RefObject<HTMLElement | null>,
  onEscape: () => void,
  primary: RefObject<HTMLElement | null>,
): void {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    if (!active) return;
    const capture = (event: KeyboardEvent) => {
      if (dialog.current) dialogKeyDown(event, dialog.current, () => latest.current(), primary.current);
    };
    const bubble = (event: KeyboardEvent) => event.stopPropagation();
    window.addEventListener("keydown", capture, true);
    document.addEventListener("keydown", bubble);
    return () => {
      window.removeEventListener("keydown", capture, true);
      document.removeEventListener("keydown", bubble);
    };
  }, [active, dialog, primary]);
}
