// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Segmented, segmentedTarget } from "../../main/ground/Segmented.tsx";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("segmentedTarget", () => {
  it.each([
    ["ArrowRight", 0, 1], ["ArrowDown", 2, 0], ["ArrowLeft", 0, 2], ["ArrowUp", 1, 0],
    ["Home", 2, 0], ["End", 0, 2], ["Enter", 1, null], ["a", 1, null],
  ] as const)("%s from %i of three goes to %s", (key, from, to) => {
    expect(segmentedTarget(key, from, 3)).toBe(to);
  });
});

describe("Segmented", () => {
  let root: Root;
  let host: HTMLElement;
  let value: string;
  let changes: string[];
  const options = [{ value: "light", label: "Light" }, { value: "dark", label: "Dark" }, { value: "system", label: "System" }];

  function render() {
    act(() => root.render(
      <Segmented value={value} options={options} label="Theme" onChange={(next) => { changes.push(next); value = next; render(); }} />,
    ));
  }
  const radios = () => [...host.querySelectorAll<HTMLButtonElement>("[role=radio]")];
  const key = (button: HTMLButtonElement, name: string) => act(() => {
    button.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
  });

  beforeEach(() => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    changes = [];
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("keeps one tab stop on the selection, or the first option when the value is none of them", () => {
    value = "dark";
    render();
    expect(host.querySelector("[role=radiogroup]")!.getAttribute("aria-label")).toBe("Theme");
    expect(radios().map((radio) => [radio.tabIndex, radio.getAttribute("aria-checked")]))
      .toEqual([[-1, "false"], [0, "true"], [-1, "false"]]);
    value = "sepia";
    render();
    expect(radios().map((radio) => radio.tabIndex)).toEqual([0, -1, -1]);
  });

  it("selects with arrows at once, wrapping, and ignores a click on the selected option", () => {
    value = "light";
    render();
    key(radios()[0]!, "ArrowLeft");
    expect(changes).toEqual(["system"]);
    expect(document.activeElement).toBe(radios()[2]);
    key(radios()[2]!, "ArrowRight");
    act(() => radios()[0]!.click());
    act(() => radios()[1]!.click());
    expect(changes).toEqual(["system", "light", "dark"]);
  });
});
