// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dialogKeyDown } from "../../main/ground/dialog-keys.ts";
import { bandPress, installDragMarker } from "../../main/shell/window-chrome.ts";

describe("dialog keys", () => {
  let dialog: HTMLElement;
  let field: HTMLInputElement;
  let cancel: HTMLButtonElement;
  let confirm: HTMLButtonElement;

  beforeEach(() => {
    document.body.innerHTML = `
      <div class="kd-dialog" tabindex="-1">
        <input type="text" />
        <div data-hidden><button>hidden</button></div>
        <button class="cancel">Cancel</button>
        <button class="confirm">Delete</button>
        <button disabled>off</button>
      </div>`;
    dialog = document.querySelector(".kd-dialog")!;
    field = dialog.querySelector("input")!;
    cancel = dialog.querySelector(".cancel")!;
    confirm = dialog.querySelector(".confirm")!;
  });

  const press = (key: string, init: KeyboardEventInit = {}, onEscape = () => {}) => {
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
    const stop = vi.spyOn(event, "stopPropagation");
    dialogKeyDown(event, dialog, onEscape, confirm);
    return { prevented: event.defaultPrevented, stopped: stop.mock.calls.length > 0 };
  };

  it("Escape cancels, even from a text field", () => {
    const onEscape = vi.fn();
    field.focus();
    expect(press("Escape", {}, onEscape)).toEqual({ prevented: true, stopped: true });
    expect(onEscape).toHaveBeenCalledOnce();
  });

  it("Tab cycles through the enabled, visible controls; from outside it starts at the first or the last", () => {
    dialog.focus();
    press("Tab");
    expect(document.activeElement).toBe(field);
    press("Tab");
    expect(document.activeElement).toBe(cancel);
    press("Tab");
    expect(document.activeElement).toBe(confirm);
    press("Tab");
    expect(document.activeElement).toBe(field);
    press("Tab", { shiftKey: true });
    expect(document.activeElement).toBe(confirm);
    dialog.focus();
    press("Tab", { shiftKey: true });
    expect(document.activeElement).toBe(confirm);
  });

  it("Enter presses the focused button, or the primary one, but types in a field", () => {
    const cancelled = vi.fn();
    const confirmed = vi.fn();
    cancel.addEventListener("click", cancelled);
    confirm.addEventListener("click", confirmed);
    cancel.focus();
    press("Enter");
    expect(cancelled).toHaveBeenCalledOnce();
    dialog.focus();
    press("Enter");
    expect(confirmed).toHaveBeenCalledOnce();
    field.focus();
    expect(press("Enter")).toEqual({ prevented: false, stopped: false });
    expect(confirmed).toHaveBeenCalledOnce();
  });

  it("during composition a key reaches nothing unless a text field has it", () => {
    dialog.focus();
    expect(press("a", { isComposing: true })).toEqual({ prevented: false, stopped: true });
    field.focus();
    expect(press("a", { isComposing: true })).toEqual({ prevented: false, stopped: false });
  });

  it("other keys without a focused control are stopped and kept from the page", () => {
    dialog.focus();
    expect(press("x")).toEqual({ prevented: false, stopped: true });
    document.body.focus();
    (document.activeElement as HTMLElement | null)?.blur();
    expect(press("x")).toEqual({ prevented: true, stopped: true });
    expect(press("k", { ctrlKey: true })).toEqual({ prevented: false, stopped: true });
  });
});

describe("window chrome", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("tells drags, double clicks and presses on controls apart in the title band", () => {
    document.body.innerHTML = `<header class="qm-titlebar"><span class="empty"></span><button>b</button></header><div class="page"></div>`;
    const empty = document.querySelector(".empty")!;
    const button = document.querySelector("button")!;
    const press = (target: Element, init: Partial<MouseEvent> = {}) =>
      bandPress({ button: 0, ctrlKey: false, clientY: 20, detail: 1, target, ...init });
    expect(press(empty)).toBe("drag");
    expect(press(empty, { detail: 2 })).toBe("double");
    expect(press(button)).toBeNull();
    expect(press(empty, { ctrlKey: true })).toBeNull();
    expect(press(empty, { button: 2 })).toBeNull();
    expect(press(empty, { clientY: 56 })).toBeNull();
    expect(press(document.querySelector(".page")!)).toBeNull();
  });

  it("marks the document while anything is dragged over or out of the page", () => {
    const remove = installDragMarker(window);
    const root = document.documentElement;
    const fire = (type: string) => document.body.dispatchEvent(new Event(type, { bubbles: true }));
    fire("dragenter");
    fire("dragenter");
    fire("dragleave");
    expect(root.hasAttribute("data-qm-drag")).toBe(true);
    fire("dragleave");
    expect(root.hasAttribute("data-qm-drag")).toBe(false);
    fire("dragstart");
    expect(root.hasAttribute("data-qm-drag")).toBe(true);
    fire("drop");
    expect(root.hasAttribute("data-qm-drag")).toBe(false);
    remove();
  });
});
