// @vitest-environment jsdom
// The capture card against a scripted adapter: the draft queue's order, one note
// for a double Enter, a failed save that keeps the text, the Inbox retry, close.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CaptureAdapter } from "../../capture/adapter.ts";
import { mountCapture, type CaptureController } from "../../capture/capture-card.ts";
import { createDraftQueue } from "../../capture/draft-queue.ts";
import { BackendError } from "../../shared/backend/errors.ts";
import { deferred, type Deferred } from "./support/deferred.ts";

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the draft queue", () => {
  it("keeps one write in flight, skips texts overtaken while waiting and writes the last text last", async () => {
    const writes: Deferred<void>[] = [];
    const written: string[] = [];
    const queue = createDraftQueue((text) => {
      written.push(text);
      const write = deferred<void>();
      writes.push(write);
      return write.promise;
    }, () => {});
    queue.push("a");
    queue.push("ab");
    queue.push("abc");
    expect(written).toEqual(["a"]);
    writes[0]!.resolve();
    await tick();
    expect(written).toEqual(["a", "abc"]);
    queue.push("");
    writes[1]!.resolve();
    await tick();
    writes[2]!.resolve();
    await queue.settled();
    expect(written).toEqual(["a", "abc", ""]);
  });

  it("goes on after a failed write, including one that throws before answering", async () => {
    const written: string[] = [];
    const errors: unknown[] = [];
    const queue = createDraftQueue((text) => {
      written.push(text);
      if (text === "sync") throw new Error("refused at once");
      return text === "async" ? Promise.reject(new Error("disk full")) : Promise.resolve();
    }, (error) => errors.push(error));
    queue.push("sync");
    await queue.settled();
    queue.push("async");
    queue.push("kept");
    await queue.settled();
    queue.push("again");
    await queue.settled();
    expect(written).toEqual(["sync", "async", "kept", "again"]);
    expect(errors.map((error) => (error as Error).message)).toEqual(["refused at once", "disk full"]);
  });
});

type Call = [string, unknown];

function scriptedAdapter(overrides: Partial<CaptureAdapter> = {}): { adapter: CaptureAdapter; calls: Call[] } {
  const calls: Call[] = [];
  const adapter: CaptureAdapter = {
    noteCreate: async (args) => {
      calls.push(["noteCreate", args]);
      return { path: `${args.dir === "" ? "" : `${args.dir}/`}${args.stem}.md`, stamp: "1" };
    },
    workspaceInfo: async () => {
      calls.push(["workspaceInfo", null]);
      return { created: false };
    },
    settingsGet: async () => {
      throw new Error("not used");
    },
    hide: async (args) => {
      calls.push(["hide", args]);
    },
    resize: async () => {},
    draftGet: async () => "",
    draftSet: async (text) => {
      calls.push(["draftSet", text]);
    },
    onShown: () => () => {},
    onResigned: () => () => {},
    onSettings: () => () => {},
    ...overrides,
  };
  return { adapter, calls };
}

describe("the capture card", () => {
  let root: HTMLElement;
  let controller: CaptureController | null = null;
  const field = () => root.querySelector("textarea")!;
  const notice = () => root.querySelector(".qm-capture__notice")!.textContent;

  beforeEach(() => {
    root = document.createElement("div");
    document.body.append(root);
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    controller?.destroy();
    controller = null;
    root.remove();
  });

  it("creates one note for a double Enter, then empties the draft, then hides with the path", async () => {
    const created = deferred<{ path: string; stamp: string }>();
    const { adapter, calls } = scriptedAdapter();
    adapter.noteCreate = (args) => {
      calls.push(["noteCreate", args]);
      return created.promise;
    };
    controller = mountCapture(root, adapter);
    controller.fill("Buy oat milk");
    await controller.settled();
    const first = controller.submit("inbox");
    const second = controller.submit("inbox");
    created.resolve({ path: "Inbox/Buy oat milk.md", stamp: "1" });
    await Promise.all([first, second]);
    await controller.settled();
    expect(calls).toEqual([
      ["draftSet", "Buy oat milk"],
      ["noteCreate", { dir: "Inbox", stem: "Buy oat milk", content: "Buy oat milk\n" }],
      ["draftSet", ""],
      ["hide", { saved: "Inbox/Buy oat milk.md", open: false }],
    ]);
    expect(field().value).toBe("");
  });

  it("keeps the text and shows the notice when the save fails; the next input clears the notice", async () => {
    const { adapter, calls } = scriptedAdapter({
      noteCreate: async () => {
        throw new BackendError("io", "disk full");
      },
    });
    controller = mountCapture(root, adapter);
    controller.fill("half a thought");
    await controller.submit("draft");
    expect(field().value).toBe("half a thought");
    expect(notice()).toBe("Couldn’t save");
    expect(calls.some(([name]) => name === "hide")).toBe(false);
    controller.fill("half a thought!");
    expect(notice()).toBe("");
  });

  it("makes sure the Inbox exists and tries once more after not_found, but not for a note at the top", async () => {
    let refusals = 0;
    const { adapter, calls } = scriptedAdapter();
    const create = adapter.noteCreate;
    adapter.noteCreate = async (args) => {
      if (refusals++ < 1) {
        calls.push(["noteCreate", args]);
        throw new BackendError("not_found", "no folder");
      }
      return create(args);
    };
    controller = mountCapture(root, adapter);
    controller.fill("x");
    await controller.submit("inbox");
    expect(calls.map(([name]) => name).filter((name) => name !== "draftSet")).toEqual(["noteCreate", "workspaceInfo", "noteCreate", "hide"]);

    refusals = 0;
    calls.length = 0;
    controller.fill("Plan");
    await controller.submit("draft");
    expect(calls.map(([name]) => name).filter((name) => name !== "draftSet")).toEqual(["noteCreate"]);
    expect(notice()).toBe("Couldn’t save");
  });

  it("also makes the library folder when it is missing, for either kind of note, and tries once more", async () => {
    const { adapter, calls } = scriptedAdapter();
    const create = adapter.noteCreate;
    let folderMade = false;
    adapter.workspaceInfo = async () => {
      calls.push(["workspaceInfo", null]);
      folderMade = true;
      return { created: true };
    };
    adapter.noteCreate = async (args) => {
      if (!folderMade) throw new BackendError("workspace_missing", "/home/u/Notes does not exist");
      return create(args);
    };
    controller = mountCapture(root, adapter);
    controller.fill("Plan");
    await controller.submit("draft");
    expect(calls.filter(([name]) => name === "workspaceInfo" || name === "noteCreate")).toEqual([
      ["workspaceInfo", null],
      ["noteCreate", { dir: "", stem: "Plan", content: "# Plan\n" }],
    ]);
    expect(calls.at(-1)).toEqual(["hide", { saved: "Plan.md", open: true }]);
  });

  it("hides without saving on a blank text, and Escape clears before it closes", async () => {
    const { adapter, calls } = scriptedAdapter();
    controller = mountCapture(root, adapter);
    controller.fill("   ");
    await controller.submit("inbox");
    expect(calls.filter(([name]) => name === "noteCreate")).toEqual([]);
    expect(calls.at(-1)).toEqual(["hide", {}]);

    calls.length = 0;
    controller.fill("keep me");
    controller.escape();
    expect(field().value).toBe("");
    expect(calls.some(([name]) => name === "hide")).toBe(false);
    controller.escape();
    await controller.settled();
    expect(calls.filter(([name]) => name === "hide")).toEqual([["hide", {}]]);
    expect(calls.filter(([name]) => name === "draftSet").at(-1)).toEqual(["draftSet", ""]);
  });

  it("puts the stored draft into an empty field and the close hint becomes the clear hint", async () => {
    const { adapter } = scriptedAdapter({ draftGet: async () => "from yesterday" });
    controller = mountCapture(root, adapter);
    const hint = () => root.querySelectorAll(".kd-label")[2]!;
    expect(hint().textContent).toBe("esc Close");
    await tick();
    expect(field().value).toBe("from yesterday");
    expect(hint().getAttribute("data-key")).toBe("capture.hintClear");
    expect(hint().textContent).toBe("esc Clear");
  });
});
