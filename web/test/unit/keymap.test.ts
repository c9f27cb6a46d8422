// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hasAction, registerAction, resetActions, runAction } from "../../main/ground/actions.ts";
import { claimKeyboard, holdKeyboard, isKeyboardHeld, releaseKeyboard } from "../../main/ground/keyboard-hold.ts";
import { handleKeymapEvent, matchKeymap, shortcutLabel, tooltipOf, type KeyEventLike } from "../../main/ground/keymap.ts";
import {
  closeSettings, followNote, leaveNote, NavigationStore, openNote, openSettings, resetNavigation, showNote, takeSeek,
} from "../../main/ground/navigation.ts";
import { installSettingsActions } from "../../main/ground/settings-view.ts";
import { installAppActions, NEW_NOTE_HOLD_MS } from "../../main/shell/app-actions.ts";
import { createMockBackend } from "../../shared/mock/mock-backend.ts";
import { MockRuntime } from "../../shared/mock/runtime.ts";

const key = (code: string, options: Partial<KeyEventLike> & { mac?: boolean } = {}): KeyEventLike => ({
  code,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...options,
});

function inTextTarget(tag: string, type?: string): EventTarget {
  const element = document.createElement(tag);
  if (type) element.setAttribute("type", type);
  if (tag === "div") element.setAttribute("contenteditable", "true");
  document.body.append(element);
  return element;
}

describe("matchKeymap", () => {
  const actions = (event: KeyEventLike, isMac: boolean) => matchKeymap(event, isMac).map((entry) => entry.action);

  it.each<[string, KeyEventLike, boolean, string[]]>([
    ["Ctrl+N on Linux", key("KeyN", { ctrlKey: true }), false, ["note.new"]],
    ["Cmd+N on macOS", key("KeyN", { metaKey: true }), true, ["note.new"]],
    ["Cmd+N is nothing on Linux", key("KeyN", { metaKey: true }), false, []],
    ["Ctrl+N is nothing on macOS", key("KeyN", { ctrlKey: true }), true, []],
    ["Ctrl+Meta+N on Linux", key("KeyN", { ctrlKey: true, metaKey: true }), false, []],
    ["Ctrl+Cmd+N on macOS", key("KeyN", { ctrlKey: true, metaKey: true }), true, []],
    ["Ctrl+Shift+N is no entry", key("KeyN", { ctrlKey: true, shiftKey: true }), false, []],
    ["Ctrl+Shift+= zooms in", key("Equal", { ctrlKey: true, shiftKey: true }), false, ["zoom.in"]],
    ["held Ctrl+= repeats", key("Equal", { ctrlKey: true, repeat: true }), false, ["zoom.in"]],
    ["held Ctrl+0 does not", key("Digit0", { ctrlKey: true, repeat: true }), false, []],
    ["Ctrl+Alt+0 is body text", key("Digit0", { ctrlKey: true, altKey: true }), false, ["format.body"]],
    ["Ctrl+Q quits on Linux", key("KeyQ", { ctrlKey: true }), false, ["app.quit"]],
    ["Cmd+Q is left to the native menu on macOS", key("KeyQ", { metaKey: true }), true, []],
    ["Escape outside text", key("Escape"), false, ["settings.close"]],
    ["Escape in a text field", key("Escape", { target: inTextTarget("input", "text") }), false, []],
    ["Escape on a checkbox", key("Escape", { target: inTextTarget("input", "checkbox") }), false, ["settings.close"]],
    ["Ctrl+Z in the editor", key("KeyZ", { ctrlKey: true, target: inTextTarget("div") }), false, []],
    ["Ctrl+Z in a select", key("KeyZ", { ctrlKey: true, target: inTextTarget("select") }), false, []],
    ["Ctrl+Z on a button", key("KeyZ", { ctrlKey: true, target: inTextTarget("button") }), false, ["edit.undo"]],
    ["Ctrl+K in a textarea", key("KeyK", { ctrlKey: true, target: inTextTarget("textarea") }), false, ["palette.toggle"]],
    ["a key while composing", key("KeyK", { ctrlKey: true, isComposing: true }), false, []],
    ["WebKitGTK's composing key code", key("KeyK", { ctrlKey: true, keyCode: 229 }), false, []],
  ])("%s", (_name, event, isMac, expected) => {
    expect(actions(event, isMac)).toEqual(expected);
  });
});

describe("shortcut labels", () => {
  it.each<[string, string | null, string | null]>([
    ["sidebar.toggle", "⇧⌘L", "Ctrl+Shift+L"],
    ["format.h2", "⌥⌘2", "Ctrl+Alt+2"],
    ["zoom.out", "⌘−", "Ctrl+−"],
    ["zoom.in", "⌘+", "Ctrl++"],
    ["settings.toggle", "⌘,", "Ctrl+,"],
    ["settings.close", "⎋", "⎋"],
    ["format.codeBlock", "⌥⌘C", "Ctrl+Alt+C"],
    ["edit.redo", "⇧⌘Z", "Ctrl+Shift+Z"],
    ["panel.toggle", null, null],
  ])("%s: %s on macOS, %s elsewhere", (action, mac, linux) => {
    expect(shortcutLabel(action, "mac")).toBe(mac);
    expect(shortcutLabel(action, "linux")).toBe(linux);
  });

  it("labels app.quit only where the page owns the key", () => {
    expect(shortcutLabel("app.quit", "mac")).toBeNull();
    expect(shortcutLabel("app.quit", "linux")).toBe("Ctrl+Q");
  });

  it("puts two spaces between a tooltip's label and its shortcut", () => {
    expect(tooltipOf("Show sidebar", "sidebar.toggle", "linux")).toBe("Show sidebar  Ctrl+Shift+L");
    expect(tooltipOf("Captures", "panel.toggle", "linux")).toBe("Captures");
  });
});

describe("actions", () => {
  beforeEach(() => {
    resetActions();
    vi.useFakeTimers({ toFake: ["performance", "setTimeout", "clearTimeout", "Date"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("runs the same action from the menu and the keyboard once within 100 ms, twice 150 ms apart", () => {
    const handler = vi.fn();
    registerAction("note.new", handler);
    expect(runAction("note.new", "menu")).toBe(true);
    vi.advanceTimersByTime(50);
    expect(runAction("note.new", "key")).toBe(true);
    expect(handler).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(150);
    runAction("note.new", "key");
    vi.advanceTimersByTime(150);
    runAction("note.new", "menu");
    expect(handler).toHaveBeenCalledTimes(3);
  });

  it("always runs two presses of the same key, clicks and different actions", () => {
    const handler = vi.fn();
    const other = vi.fn();
    registerAction("zoom.in", handler);
    registerAction("zoom.out", other);
    runAction("zoom.in", "key");
    runAction("zoom.in", "key");
    runAction("zoom.in", "ui");
    runAction("zoom.in", "menu");
    runAction("zoom.out", "key");
    // The click became the last run, so the menu run right after it is no duplicate either.
    expect(handler).toHaveBeenCalledTimes(4);
    expect(other).toHaveBeenCalledTimes(1);
  });

  it("a replaced handler's remover leaves the new one registered", () => {
    const first = vi.fn();
    const second = vi.fn();
    const removeFirst = registerAction("find.open", first);
    registerAction("find.open", second);
    removeFirst();
    expect(hasAction("find.open")).toBe(true);
    runAction("find.open");
    expect(second).toHaveBeenCalledOnce();
    expect(first).not.toHaveBeenCalled();
    expect(runAction("missing.action")).toBe(false);
  });

  it("a key whose action has no handler keeps its default", () => {
    const event = new KeyboardEvent("keydown", { code: "KeyF", ctrlKey: true, cancelable: true });
    handleKeymapEvent(event, false);
    expect(event.defaultPrevented).toBe(false);
    registerAction("find.open", () => {});
    const handled = new KeyboardEvent("keydown", { code: "KeyF", ctrlKey: true, cancelable: true });
    handleKeymapEvent(handled, false);
    expect(handled.defaultPrevented).toBe(true);
  });
});

describe("keyboard hold", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    releaseKeyboard("note");
  });
  afterEach(() => {
    releaseKeyboard("note");
    vi.useRealTimers();
  });

  const press = (keyName: string, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent("keydown", { key: keyName, cancelable: true, bubbles: true, ...init });
    document.body.dispatchEvent(event);
    return event;
  };

  it("keeps typed text: Ctrl+K then \"abc\" and Backspace gives \"ab\"", () => {
    holdKeyboard("text");
    for (const letter of "abc") expect(press(letter).defaultPrevented).toBe(true);
    press("Backspace");
    expect(claimKeyboard()).toMatchObject({ text: "ab", escaped: false });
    expect(isKeyboardHeld()).toBe(false);
  });

  it("records Escape, lets shortcuts through in text mode and swallows them in keys mode", () => {
    holdKeyboard("text");
    expect(press("k", { ctrlKey: true }).defaultPrevented).toBe(false);
    press("Escape");
    expect(claimKeyboard().escaped).toBe(true);
    holdKeyboard("keys");
    expect(press("k", { ctrlKey: true }).defaultPrevented).toBe(true);
    press("x");
    expect(claimKeyboard()).toMatchObject({ text: "", escaped: false });
  });

  it("takes pasted text with line breaks as spaces, and nothing during composition", () => {
    holdKeyboard("text");
    const paste = new Event("paste", { cancelable: true, bubbles: true }) as ClipboardEvent;
    Object.defineProperty(paste, "clipboardData", { value: { getData: () => "one\r\ntwo\nthree" } });
    document.body.dispatchEvent(paste);
    expect(press("a", { isComposing: true }).defaultPrevented).toBe(true);
    expect(claimKeyboard().text).toBe("one two three");
  });

  it("gives the keyboard back with a warning after 1500 ms, focus and all", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const field = document.createElement("input");
    document.body.append(field);
    field.focus();
    holdKeyboard("text");
    expect(document.activeElement).not.toBe(field);
    vi.advanceTimersByTime(1499);
    expect(isKeyboardHeld()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(isKeyboardHeld()).toBe(false);
    expect(warn).toHaveBeenCalledWith("[typing] an overlay did not claim the keyboard; giving it back");
    expect(document.activeElement).toBe(field);
    expect(claimKeyboard()).toEqual({ text: "", steps: [], escaped: false, prev: null });
  });

  it("keeps a new note's text and editing keys in order, lets shortcuts through and stops at Escape", () => {
    holdKeyboard("note");
    for (const letter of "ab") press(letter);
    press("Enter", { shiftKey: true, code: "Enter" });
    press("c");
    const beforeInput = new InputEvent("beforeinput", { data: "d", inputType: "insertText", cancelable: true, bubbles: true });
    document.body.dispatchEvent(beforeInput);
    expect(beforeInput.defaultPrevented).toBe(true);
    expect(press("n", { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(press("F5").defaultPrevented).toBe(true);
    // An overlay opening and closing meanwhile leaves the keys to the note.
    releaseKeyboard();
    expect(isKeyboardHeld("note")).toBe(true);
    press("Escape", { code: "Escape" });
    expect(press("z").defaultPrevented).toBe(false);
    const shift = { shiftKey: true, altKey: false, ctrlKey: false, metaKey: false };
    expect(claimKeyboard().steps).toEqual([
      { text: "ab" },
      { key: "Enter", code: "Enter", ...shift },
      { text: "cd" },
      { key: "Escape", code: "Escape", ...shift, shiftKey: false },
    ]);
  });
});

describe("keys after New Note", () => {
  afterEach(() => {
    releaseKeyboard("note");
    vi.useRealTimers();
  });

  it("are held however long the library takes to make the note; once it is shown its editor has a limit", async () => {
    vi.useFakeTimers();
    const runtime = new MockRuntime({ storage: null, search: "?fixture=empty" });
    await runtime.call("workspaceInfo", {});
    const backend = createMockBackend(runtime, "");
    resetNavigation();
    openNote("Before.md");
    const remove = installAppActions(backend);
    const made = runtime.hold("noteCreate");
    runAction("note.new", "key");
    // A slow disk: a minute to make the note. The keys stay the new note's all the while.
    await vi.advanceTimersByTimeAsync(60_000);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "a", cancelable: true, bubbles: true }));
    expect(isKeyboardHeld("note")).toBe(true);
    made();
    await vi.waitFor(() => expect(NavigationStore.getState().notePath).not.toBe("Before.md"));
    await vi.advanceTimersByTimeAsync(0);
    expect(isKeyboardHeld("note")).toBe(true);
    await vi.advanceTimersByTimeAsync(NEW_NOTE_HOLD_MS);
    expect(isKeyboardHeld()).toBe(false);
    remove();
  });
});

describe("navigation", () => {
  beforeEach(() => resetNavigation());

  it("opens notes on new pages and keeps the page when the same note is opened with a term", () => {
    openNote("a.md");
    const { noteKey } = NavigationStore.getState();
    openNote("a.md", "term");
    expect(NavigationStore.getState()).toMatchObject({ notePath: "a.md", noteKey, seek: { path: "a.md", term: "term" } });
    expect(takeSeek("b.md")).toBeNull();
    expect(takeSeek("a.md")).toMatchObject({ term: "term" });
    expect(NavigationStore.getState().seek).toBeNull();
    openNote("b.md", null, true);
    expect(NavigationStore.getState()).toMatchObject({ notePath: "b.md", fresh: true });
    expect(NavigationStore.getState().noteKey).toBeGreaterThan(noteKey);
  });

  it("showNote during settings changes only what Back returns to; openNote leaves settings", () => {
    openNote("a.md");
    openSettings();
    showNote("b.md", true);
    expect(NavigationStore.getState()).toMatchObject({ view: "settings", notePath: "a.md", back: { notePath: "b.md", fresh: true } });
    closeSettings();
    expect(NavigationStore.getState()).toMatchObject({ view: "note", notePath: "b.md", fresh: true, back: null });
    openSettings();
    openNote("c.md");
    expect(NavigationStore.getState()).toMatchObject({ view: "note", notePath: "c.md", back: null });
  });

  it("follows a renamed note without a new page, also behind the settings", () => {
    openNote("a.md");
    const { noteKey } = NavigationStore.getState();
    followNote("a.md", "Folder/a.md");
    expect(NavigationStore.getState()).toMatchObject({ notePath: "Folder/a.md", noteKey });
    openSettings();
    followNote("Folder/a.md", "b.md");
    leaveNote();
    expect(NavigationStore.getState().back).toMatchObject({ notePath: null });
  });

  it("registers settings.close only while the settings view is shown", () => {
    resetActions();
    const remove = installSettingsActions();
    expect(hasAction("settings.close")).toBe(false);
    runAction("settings.toggle");
    expect(NavigationStore.getState().view).toBe("settings");
    expect(hasAction("settings.close")).toBe(true);
    runAction("settings.close");
    expect(NavigationStore.getState().view).toBe("note");
    expect(hasAction("settings.close")).toBe(false);
    remove();
    expect(hasAction("settings.toggle")).toBe(false);
  });
});
