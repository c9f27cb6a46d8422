// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useCompositionField, type CompositionField } from "../../main/ground/composition-field.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
let taken: string[];
let field: CompositionField;

function Field({ initial }: { initial?: string }) {
  field = useCompositionField((text) => taken.push(text), initial);
  return <input {...field.inputProps} />;
}

const input = () => host.querySelector("input")!;

/** What the browser does for one edit: the new value, then an input event. */
function edit(value: string): void {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input(), value);
    input().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function composition(type: "compositionstart" | "compositionend"): void {
  act(() => {
    input().dispatchEvent(new CompositionEvent(type, { bubbles: true }));
  });
}

beforeEach(() => {
  taken = [];
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("a composition-aware field", () => {
  it("takes each finished edit, shows a composition as it grows and takes it once when it ends", () => {
    act(() => root.render(<Field initial="ab" />));
    expect(input().value).toBe("ab");
    edit("abc");
    composition("compositionstart");
    expect(field.composing()).toBe(true);
    edit("abc n");
    edit("abc ni");
    expect(input().value).toBe("abc ni");
    expect(taken).toEqual(["abc"]);
    edit("abc 你");
    composition("compositionend");
    expect(field.composing()).toBe(false);
    expect(taken).toEqual(["abc", "abc 你"]);
    edit("abc 你好");
    expect(taken).toEqual(["abc", "abc 你", "abc 你好"]);
  });

  it.each([
    ["a plain key", { isComposing: false, keyCode: 27 }, false],
    ["a key the browser marks as composing", { isComposing: true, keyCode: 27 }, true],
    ["an input method's key code", { isComposing: false, keyCode: 229 }, true],
  ])("counts %s as composing or not", (_name, key, expected) => {
    act(() => root.render(<Field />));
    expect(field.composing(key)).toBe(expected);
  });

  it("shows text set from outside without taking it", () => {
    act(() => root.render(<Field />));
    act(() => field.setText("held keys"));
    expect(input().value).toBe("held keys");
    expect(taken).toEqual([]);
  });
});
