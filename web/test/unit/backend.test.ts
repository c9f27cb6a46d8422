import { describe, expect, it, vi } from "vitest";
import { toCommandName, WORKSPACE_METHODS, APPLICATION_METHODS } from "../../shared/backend/backend.ts";
import { BackendError, toBackendError } from "../../shared/backend/errors.ts";
import { imageUrl } from "../../shared/backend/image-url.ts";
import { createNativeBackend } from "../../shared/backend/native.ts";
import type { QmBridge, BridgeEvent } from "../../shared/backend/bridge.ts";

/** A bridge that records invokes and lets the test finish listener registrations by hand. */
function fakeBridge(answer: (name: string, payload: unknown) => Promise<unknown> = async () => null) {
  const invokes: [string, unknown][] = [];
  const handlers = new Map<string, Set<(event: BridgeEvent) => void>>();
  const pending: (() => void)[] = [];
  const bridge: QmBridge = {
    label: "main",
    invoke: (name, payload) => {
      invokes.push([name, payload]);
      return answer(name, payload);
    },
    listen: (event, handler) => new Promise((resolve) => {
      pending.push(() => {
        const set = handlers.get(event) ?? new Set();
        set.add(handler);
        handlers.set(event, set);
        resolve(() => set.delete(handler));
      });
    }),
    onCloseRequested: async () => () => {},
    hide: async () => {},
    startDragging: async () => {},
    setTheme: async () => {},
    appVersion: async () => "0.7.0",
  };
  return {
    bridge,
    invokes,
    completeRegistrations: async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
      while (pending.length) pending.shift()!();
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
    emit: (event: string, payload: unknown) => handlers.get(event)?.forEach((handler) => handler({ event, payload })),
    listenerCount: (event: string) => handlers.get(event)?.size ?? 0,
  };
}

describe("command names", () => {
  it.each([
    ["noteSetTitle", "note_set_title"],
    ["settingsGet", "settings_get"],
    ["noteDiscardEmpty", "note_discard_empty"],
    ["search", "search"],
    ["clipboardWriteHtml", "clipboard_write_html"],
  ])("%s → %s", (method, command) => {
    expect(toCommandName(method)).toBe(command);
  });

  it("has the 26 workspace and 18 application methods", () => {
    expect(new Set(WORKSPACE_METHODS).size).toBe(26);
    expect(new Set(APPLICATION_METHODS).size).toBe(18);
  });
});

describe("rejection values", () => {
  it.each<[string, unknown, string, string]>([
    ["a {code, message} object with an extra key", { code: "not_found", message: "no note", extra: 1 }, "not_found", "no note"],
    ["the native internal code", { code: "internal", message: "workspace lock poisoned" }, "internal", "workspace lock poisoned"],
    ["a plain string", "no job for this window", "ipc", "no job for this window"],
    ["an object whose code is a number", { code: 5, message: "x" }, "ipc", "[object Object]"],
    ["an object without message", { code: "io" }, "ipc", "[object Object]"],
    ["null", null, "ipc", "null"],
    ["undefined", undefined, "ipc", "undefined"],
  ])("%s", (_name, value, code, message) => {
    const error = toBackendError(value);
    expect(error).toBeInstanceOf(BackendError);
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe("BackendError");
    expect([error.code, error.message]).toEqual([code, message]);
  });
});

describe("nativeBackend", () => {
  it("wraps arguments under args, also when there are none", async () => {
    const fake = fakeBridge();
    const backend = createNativeBackend(fake.bridge);
    await backend.workspaceInfo();
    await backend.noteRead({ path: "a/b.md" });
    await backend.trashEmpty();
    expect(fake.invokes).toEqual([
      ["workspace_info", { args: {} }],
      ["note_read", { args: { path: "a/b.md" } }],
      ["trash_empty", { args: {} }],
    ]);
  });

  it("passes results through unchanged and rejects with BackendError", async () => {
    const trash = { entries: [], unexpected: true };
    const fake = fakeBridge(async (name) => {
      if (name === "trash_list") return trash;
      if (name === "note_read") throw { code: "not_found", message: "no note at \"x.md\"" };
      throw "bridge is gone";
    });
    const backend = createNativeBackend(fake.bridge);
    await expect(backend.trashList()).resolves.toBe(trash);
    await expect(backend.noteRead({ path: "x.md" })).rejects.toMatchObject({ code: "not_found", message: "no note at \"x.md\"" });
    await expect(backend.stateGet()).rejects.toMatchObject({ name: "BackendError", code: "ipc", message: "bridge is gone" });
  });

  describe("the listing in pieces", () => {
    const note = (path: string) => ({ path, dir: "", name: path, title: path, heading: "", snippet: "", mtime: 1, size: 1 });
    const folders = [{ path: "F", dir: "", name: "F" }];
    /** The host's pieces of listing 7: notes a b | c | d; `later` answers the pieces after the first. */
    const host = (later: (from: number) => unknown) => fakeBridge(async (_name, payload) => {
      const args = (payload as { args: { part?: string; from?: number } }).args;
      if (args.part !== "pieces") return { folders, notes: ["whole"].map(note) };
      if (args.from === undefined) return { listing: 7, next: 2, folders, notes: ["a", "b"].map(note) };
      return later(args.from);
    });
    const pieceAt = (from: number) => from === 2
      ? { listing: 7, next: 3, notes: [note("c")] }
      : { listing: 7, next: null, notes: [note("d")] };

    it("joins the pieces of one listing in order", async () => {
      const fake = host(async (from) => pieceAt(from));
      await expect(createNativeBackend(fake.bridge).treeList()).resolves.toEqual({ folders, notes: ["a", "b", "c", "d"].map(note) });
      expect(fake.invokes).toEqual([
        ["tree_list", { args: { part: "pieces" } }],
        ["tree_list", { args: { part: "pieces", listing: 7, from: 2 } }],
        ["tree_list", { args: { part: "pieces", listing: 7, from: 3 } }],
      ]);
    });

    it("asks for one whole reply when the host let the listing go, never mixing two listings", async () => {
      const fake = host(async (from) => (from === 2 ? pieceAt(from) : null));
      await expect(createNativeBackend(fake.bridge).treeList()).resolves.toEqual({ folders, notes: [note("whole")] });
      expect(fake.invokes.at(-1)).toEqual(["tree_list", { args: {} }]);
    });

    it("rejects with the error of a failed piece", async () => {
      const fake = host(async () => { throw { code: "io", message: "gone" }; });
      await expect(createNativeBackend(fake.bridge).treeList()).rejects.toMatchObject({ name: "BackendError", code: "io" });
    });
  });

  it("turns workspace-changed payloads into path lists", async () => {
    const fake = fakeBridge();
    const backend = createNativeBackend(fake.bridge);
    const seen: string[][] = [];
    backend.onWorkspaceChange((paths) => seen.push(paths));
    await fake.completeRegistrations();
    fake.emit("workspace-changed", null);
    fake.emit("workspace-changed", {});
    fake.emit("workspace-changed", { paths: ["a.md", "b/c.md"] });
    expect(seen).toEqual([[], [], ["a.md", "b/c.md"]]);
  });

  it("does not pass on progress events without a payload", async () => {
    const fake = fakeBridge();
    const backend = createNativeBackend(fake.bridge);
    const export_ = vi.fn();
    const update = vi.fn();
    backend.onExportProgress(export_);
    backend.onUpdateProgress(update);
    await fake.completeRegistrations();
    fake.emit("export-progress", null);
    fake.emit("export-progress", { done: 1, total: 3 });
    fake.emit("update-progress", { done: 5, total: null });
    expect(export_.mock.calls).toEqual([[{ done: 1, total: 3 }]]);
    expect(update.mock.calls).toEqual([[{ done: 5, total: null }]]);
  });

  it("leaves no listener behind when unsubscribed before registration completes", async () => {
    const fake = fakeBridge();
    const backend = createNativeBackend(fake.bridge);
    const callback = vi.fn();
    const unsubscribe = backend.onWorkspaceChange(callback);
    unsubscribe();
    await fake.completeRegistrations();
    expect(fake.listenerCount("workspace-changed")).toBe(0);
    fake.emit("workspace-changed", { paths: ["a.md"] });
    expect(callback).not.toHaveBeenCalled();
  });

  it("removes the listener when unsubscribed after registration", async () => {
    const fake = fakeBridge();
    const unsubscribe = createNativeBackend(fake.bridge).onWorkspaceChange(() => {});
    await fake.completeRegistrations();
    expect(fake.listenerCount("workspace-changed")).toBe(1);
    unsubscribe();
    expect(fake.listenerCount("workspace-changed")).toBe(0);
  });

  it("survives a refused registration", async () => {
    const fake = fakeBridge();
    fake.bridge.listen = () => Promise.reject(new Error("refused"));
    const unsubscribe = createNativeBackend(fake.bridge).onWorkspaceChange(() => {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(() => unsubscribe()).not.toThrow();
  });
});

describe("imageUrl", () => {
  it("encodes the whole path as one URI component", () => {
    expect(imageUrl("Projects/Quillmere/assets/my shot.png"))
      .toBe("qmimg://localhost/Projects%2FQuillmere%2Fassets%2Fmy%20shot.png");
    expect(imageUrl("写作/assets/图 (1)!.png")).toBe(`qmimg://localhost/${encodeURIComponent("写作/assets/图 (1)!.png")}`);
  });
});
