import { afterEach, describe, expect, it, vi } from "vitest";
import { installTrayLabels, type TrayLabels } from "../../main/shell/tray-labels.ts";
import { LocaleStore } from "../../shared/i18n/translate.ts";

const english: TrayLabels = { capture: "New Capture", open: "Open Quillmere", quit: "Quit Quillmere" };
const chinese: TrayLabels = { capture: "新速记", open: "打开 Quillmere", quit: "退出 Quillmere" };

describe("status-bar labels", () => {
  afterEach(() => LocaleStore.getState().setLocale("en"));

  it("are sent at start and again on each change of locale, until removed", () => {
    const sent: TrayLabels[] = [];
    const remove = installTrayLabels(async (labels) => sent.push(labels));
    LocaleStore.getState().setLocale("zh-Hans");
    LocaleStore.getState().setLocale("zh-Hans");
    LocaleStore.getState().setLocale("en");
    remove();
    LocaleStore.getState().setLocale("zh-Hans");
    expect(sent).toEqual([english, chinese, english]);
  });

  it("log a refusal and keep listening", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const send = vi.fn().mockRejectedValueOnce({ code: "invalid_args", message: "no" }).mockResolvedValue(null);
    const remove = installTrayLabels(send);
    await vi.waitFor(() => expect(logged).toHaveBeenCalledWith("[tray] labels not set", expect.anything()));
    LocaleStore.getState().setLocale("zh-Hans");
    expect(send).toHaveBeenLastCalledWith(chinese);
    remove();
  });

});
