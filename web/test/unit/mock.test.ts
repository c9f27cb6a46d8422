import { afterEach, describe, expect, it, vi } from "vitest";
import { BackendError } from "../../shared/backend/errors.ts";
import { createSimulatedApp } from "../../shared/mock/app-methods.ts";
import { buildFixture } from "../../shared/mock/fixtures.ts";
import { createMockBackend } from "../../shared/mock/mock-backend.ts";
import { listInPieces } from "../../shared/backend/listing-pieces.ts";
import { MOCK_STORAGE_KEY, MockRuntime } from "../../shared/mock/runtime.ts";
import { MemoryStorage } from "./support/memory-storage.ts";

const saved = (storage: Storage) => JSON.parse(storage.getItem(MOCK_STORAGE_KEY) ?? "null");

afterEach(() => {
  vi.useRealTimers();
});

describe("simulated workspace storage", () => {
  it("builds the demo library on first use and saves it at once", async () => {
    const storage = new MemoryStorage();
    const runtime = new MockRuntime({ storage, search: "" });
    const listing = (await runtime.call("treeList", {})) as { notes: { path: string }[]; folders: { path: string }[] };
    expect(saved(storage)?.v).toBe(1);
    const paths = listing.notes.map((note) => note.path);
    expect(paths).toContain("写作/少即是多.md");
    expect(paths.some((path) => path.includes(".DS_Store") || path.startsWith(".quillmere"))).toBe(false);
    expect(listing.folders.map((folder) => folder.path)).toEqual([
      "Inbox", "Projects", "Projects/Quillmere", "写作", "写作/草稿",
    ]);
    const writes = storage.writes;
    await runtime.call("treeList", {});
    expect(storage.writes).toBe(writes);
  });

  it("uses a saved library and saves after a change, failed calls included", async () => {
    const storage = new MemoryStorage();
    storage.setItem(MOCK_STORAGE_KEY, JSON.stringify(buildFixture("empty")));
    const runtime = new MockRuntime({ storage, search: "" });
    await expect(runtime.call("treeList", {})).rejects.toMatchObject({ code: "workspace_missing" });
    await runtime.call("workspaceInfo", {});
    expect(saved(storage).rootExists).toBe(true);
    await expect(runtime.call("noteCreate", { dir: "Inbox", stem: "", content: "" })).rejects.toMatchObject({ code: "invalid_name" });
  });

  it.each([
    ["another format version", JSON.stringify({ ...buildFixture("empty"), v: 2 })],
    ["text that is not JSON", "{nope"],
    ["a record of the wrong shape", JSON.stringify({ v: 1, files: [] })],
  ])("replaces %s with a fresh demo library", async (_name, raw) => {
    const storage = new MemoryStorage();
    storage.setItem(MOCK_STORAGE_KEY, raw);
    const runtime = new MockRuntime({ storage, search: "" });
    const listing = (await runtime.call("treeList", {})) as { notes: unknown[] };
    expect(listing.notes.length).toBeGreaterThan(5);
    expect(saved(storage).v).toBe(1);
  });

  it("starts a fixture page from the fixture and never saves it", async () => {
    const storage = new MemoryStorage();
    storage.setItem(MOCK_STORAGE_KEY, JSON.stringify(buildFixture("demo")));
    const before = storage.getItem(MOCK_STORAGE_KEY);
    const runtime = new MockRuntime({ storage, search: "?fixture=empty" });
    await expect(runtime.call("treeList", {})).rejects.toMatchObject({ code: "workspace_missing" });
    await runtime.call("workspaceInfo", {});
    expect(storage.getItem(MOCK_STORAGE_KEY)).toBe(before);
  });

  it("runs in memory without usable storage", async () => {
    const runtime = new MockRuntime({ storage: null, search: "" });
    await runtime.call("noteCreate", { dir: "", stem: "kept", content: "x" });
    await expect(runtime.call("noteRead", { path: "kept.md" })).resolves.toMatchObject({ content: "x" });
  });

  it("survives storage that refuses writes", async () => {
    const storage = new MemoryStorage();
    storage.setItem = () => {
      throw new DOMException("full", "QuotaExceededError");
    };
    const runtime = new MockRuntime({ storage, search: "" });
    await expect(runtime.call("noteCreate", { dir: "", stem: "n", content: "" })).resolves.toMatchObject({ path: "n.md" });
  });

  it("builds the busy library with generated notes and diary days", () => {
    const files = Object.keys(buildFixture("busy", 0).files);
    expect(files).toContain("日记/2026-10-16.md");
    expect(files).toContain("Work/读书笔记 山海经.md");
    expect(files).toContain("灵感   片段.md");
    expect(files.filter((path) => path.endsWith(".md")).length).toBe(10 + 32 + 16);
  });
});

describe("the listing in pieces, as the host's", () => {
  it("joins into the whole listing, from the moment of its first piece", async () => {
    const runtime = new MockRuntime({ storage: null, search: "?fixture=demo" });
    for (let i = 0; i < 120; i += 1) await runtime.call("noteCreate", { dir: "", stem: `n${i}`, content: "" });
    const whole = await runtime.call("treeList", {});
    let asked = 0;
    const joined = await listInPieces(async (args) => {
      asked += 1;
      if (asked === 2) await runtime.call("noteCreate", { dir: "", stem: "written meanwhile", content: "" });
      return runtime.call("treeList", args);
    });
    expect(asked).toBeGreaterThan(2);
    expect(joined).toEqual(whole);
    await expect(runtime.call("treeList", { part: "pieces", listing: 1, from: 0 })).resolves.toBeNull();
    await expect(runtime.call("treeList", { part: "pieces", listing: 1 })).rejects.toMatchObject({ code: "invalid_args" });
  });
});

describe("test hooks", () => {
  it("logs calls and fails the next calls of a method as scripted", async () => {
    const runtime = new MockRuntime({ storage: null, search: "?fixture=demo" });
    runtime.failNext("settingsSet", "io", 2);
    await expect(runtime.call("settingsSet", { zoom: 110 })).rejects.toMatchObject({ code: "io" });
    await expect(runtime.call("settingsSet", { zoom: 110 })).rejects.toBeInstanceOf(BackendError);
    await expect(runtime.call("settingsSet", { zoom: 110 })).resolves.toMatchObject({ zoom: 110 });
    expect(runtime.calls.map(([method]) => method)).toEqual(["settingsSet", "settingsSet", "settingsSet"]);
  });

  it("holds calls until released", async () => {
    const runtime = new MockRuntime({ storage: null, search: "?fixture=demo" });
    const release = runtime.hold("treeList");
    let settled = false;
    const pending = runtime.call("treeList", {}).then(() => (settled = true));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(settled).toBe(false);
    release();
    await pending;
    expect(settled).toBe(true);
  });

  it("answers a held call late with what the workspace held when the call ran; later calls answer at once", async () => {
    const runtime = new MockRuntime({ storage: null, search: "?fixture=demo" });
    const release = runtime.holdNextAnswer("treeList");
    let slow: { notes: { path: string }[] } | null = null;
    const pending = runtime.call("treeList", {}).then((answer) => (slow = answer as typeof slow));
    runtime.simulateExternalWrite("Later.md", "later\n");
    const quick = await runtime.call("treeList", {}) as { notes: { path: string }[] };
    expect(quick.notes.map((note) => note.path)).toContain("Later.md");
    expect(slow).toBeNull();
    release();
    await pending;
    expect(slow!.notes.map((note) => note.path)).not.toContain("Later.md");
  });

  it("tells change listeners about outside writes and removals", async () => {
    const runtime = new MockRuntime({ storage: null, search: "?fixture=demo" });
    const changes: string[][] = [];
    const stop = runtime.onChange((paths) => changes.push(paths));
    runtime.simulateExternalWrite("Outside.md", "# Outside\n");
    runtime.simulateExternalRemove("Letter to future me.md");
    runtime.simulateExternalChange([]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(changes).toEqual([["Outside.md"], ["Letter to future me.md"], []]);
    await expect(runtime.call("noteRead", { path: "Outside.md" })).resolves.toMatchObject({ content: "# Outside\n" });
    await expect(runtime.call("noteRead", { path: "Letter to future me.md" })).rejects.toMatchObject({ code: "not_found" });
    stop();
  });
});

describe("mockBackend", () => {
  it("answers picture URLs only for stored pictures", async () => {
    const runtime = new MockRuntime({ storage: null, search: "?fixture=demo" });
    const backend = createMockBackend(runtime);
    expect(backend.imageUrl("Projects/Quillmere/assets/screenshot.png")).toMatch(/^data:image\/png;base64,iVBORw0KGgo/);
    expect(backend.imageUrl("写作/少即是多.md")).toBeNull();
    expect(backend.imageUrl("Projects/Quillmere/Launch notes.md")).toBeNull();
    expect(backend.imageUrl("missing.png")).toBeNull();
  });

  it("moves a note's picture along with it", async () => {
    const runtime = new MockRuntime({ storage: null, search: "?fixture=demo" });
    const backend = createMockBackend(runtime);
    await expect(backend.noteMove({ path: "Projects/Quillmere/Launch notes.md", dir: "" })).resolves.toEqual({ path: "Launch notes.md" });
    expect(backend.imageUrl("assets/screenshot.png")).toMatch(/^data:image\/png/);
    expect(backend.imageUrl("Projects/Quillmere/assets/screenshot.png")).toBeNull();
    const { content } = await backend.noteRead({ path: "Launch notes.md" });
    expect(content).toContain("](assets/screenshot.png)");
  });

  it("keeps pins and targets through trash and restore of a folder", async () => {
    const runtime = new MockRuntime({ storage: null, search: "?fixture=demo" });
    const backend = createMockBackend(runtime);
    const { id } = await backend.folderTrash({ path: "写作" });
    expect((await backend.stateGet()).targets).toEqual({});
    await backend.folderCreate({ dir: "", name: "写作" });
    await expect(backend.trashRestore({ id })).resolves.toEqual({ path: "写作 2" });
    await expect(backend.stateGet()).resolves.toEqual({
      pinned: ["Projects/Quillmere/Launch notes.md", "写作 2/少即是多.md"],
      targets: { "写作 2/少即是多.md": 1000 },
    });
  });
});

describe("simulated application methods", () => {
  it("answers export destinations without a dialog", async () => {
    const { methods } = createSimulatedApp("");
    await expect(methods.exportDestination({ kind: "pdf", name: "Note" })).resolves.toEqual({ dest: "/mock/Note.pdf" });
    await expect(methods.exportDestination({ kind: "long", name: "Note" })).resolves.toEqual({ dest: "/mock/Note.png" });
    await expect(methods.exportDestination({ kind: "cards", name: "Note" })).resolves.toEqual({ dest: "/mock/Note" });
    await expect(methods.exportPdf({ html: "", dest: "" })).rejects.toMatchObject({ code: "not_implemented", message: "exportPdf is not implemented yet" });
    await expect(methods.captureShow()).rejects.toMatchObject({ code: "not_implemented" });
  });

  it("keeps the updater off by default", async () => {
    const { methods } = createSimulatedApp("?updater=bogus");
    await expect(methods.updateStatus()).resolves.toEqual({ configured: false });
    await expect(methods.updateCheck()).rejects.toMatchObject({ code: "not_implemented", message: "the updater is not configured" });
  });

  it("reports four progress steps, then fails, for downloadFail", async () => {
    vi.useFakeTimers();
    const app = createSimulatedApp("?updater=downloadFail");
    const progress: number[] = [];
    app.onUpdateProgress(({ done }) => progress.push(done));
    await expect(app.methods.updateInstall()).rejects.toMatchObject({ code: "not_found", message: "no update to install: check first" });
    const check = app.methods.updateCheck();
    await vi.advanceTimersByTimeAsync(700);
    await expect(check).resolves.toEqual({ available: true, version: "0.7.1" });
    const install = app.methods.updateInstall();
    const failed = expect(install).rejects.toMatchObject({ code: "io", message: "connection closed before message completed (mock)" });
    await vi.advanceTimersByTimeAsync(233 * 10);
    await failed;
    expect(progress).toEqual([1840000, 3680000, 5520000, 7360000]);
  });

  it("shows the support notice when due and stops after dismissal", async () => {
    const { methods } = createSimulatedApp("?support=due");
    await expect(methods.supportStatus()).resolves.toEqual({ configured: true, due: true });
    await expect(methods.supportDismiss()).resolves.toEqual({ configured: true, due: false });
    const off = createSimulatedApp("").methods;
    await expect(off.supportStatus()).resolves.toEqual({ configured: false, due: false });
    await expect(off.supportOpen()).rejects.toMatchObject({ message: "Support Keld is not configured (plugins.family)" });
    await expect(createSimulatedApp("?support=on").methods.supportStatus()).resolves.toEqual({ configured: true, due: false });
  });
});
