// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Backend } from "../../shared/backend/backend.ts";
import type { Settings } from "../../shared/backend/records.ts";
import { DEFAULT_SETTINGS } from "../../shared/settings/defaults.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { AutoCheckSwitch, SupportRow, UpdateStatusRow } from "../../main/updates/UpdateRows.tsx";
import { resetUpdates, UpdateStore, type UpdatePhase } from "../../main/updates/update-store.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the settings rows", () => {
  let root: Root;
  let host: HTMLElement;
  const backend = {
    updateCheck: vi.fn(async () => ({ available: true, version: "0.8.0" })),
    settingsSet: vi.fn(async (partial: Partial<Settings>) => ({ ...SettingsStore.getState().settings, ...partial })),
    supportOpen: vi.fn(async () => null),
  };
  const chosen = Promise.resolve(backend as unknown as Backend);
  const settle = () => act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

  beforeEach(() => {
    resetUpdates();
    SettingsStore.setState({ settings: { ...DEFAULT_SETTINGS } });
    vi.clearAllMocks();
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    act(() => root.render(<><UpdateStatusRow backend={chosen} /><AutoCheckSwitch backend={chosen} /><SupportRow backend={chosen} /></>));
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  const shownTexts = () => [...host.querySelectorAll(".qm-update-row__text[data-shown]")].map((text) => text.textContent);
  const checkButton = () => [...host.querySelectorAll("button")].find((button) => button.textContent === "Check for updates")!;

  it("a manual check shows the offered version; the button rests while busy or installed", async () => {
    UpdateStore.setState({ configured: true });
    expect(shownTexts()).toEqual([]);
    act(() => checkButton().click());
    await settle();
    expect(backend.updateCheck).toHaveBeenCalledTimes(1);
    expect(shownTexts()).toEqual(["New version 0.8.0"]);
    for (const [phase, disabled] of [["checking", true], ["downloading", true], ["installed", true], ["checkFailed", false]] as const) {
      act(() => UpdateStore.setState({ phase: phase as UpdatePhase }));
      expect(checkButton().disabled).toBe(disabled);
    }
    expect(shownTexts()).toEqual(["Couldn’t check for updates"]);
  });

  it("the switch shows and toggles the automatic check; the support button opens the page", async () => {
    const toggle = host.querySelector<HTMLButtonElement>("[role=switch]")!;
    expect(toggle.getAttribute("aria-label")).toBe("Check for updates automatically");
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    act(() => toggle.click());
    await settle();
    expect(backend.settingsSet).toHaveBeenCalledWith({ checkUpdates: false });
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    const support = [...host.querySelectorAll("button")].find((button) => button.textContent === "Support")!;
    act(() => support.click());
    await settle();
    expect(backend.supportOpen).toHaveBeenCalledTimes(1);
  });
});
