import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Backend } from "../../shared/backend/backend.ts";
import { translate, type MessageKey } from "../../shared/i18n/translate.ts";
import { createMockBackend } from "../../shared/mock/mock-backend.ts";
import { MockRuntime } from "../../shared/mock/runtime.ts";
import { type Autosave, acquireAutosave, clearAutosaves, noteKey, pathOfKey } from "../../main/autosave/autosave.ts";
import { NoteDraftStore } from "../../main/autosave/drafts.ts";
import { filesEnv, setFilesEnv } from "../../main/files/env.ts";
import {
  conflictStem, discardIfBlank, FileOperations, resetDiscardSpares, spareFromDiscard, TrashStore,
} from "../../main/files/file-operations.ts";
import { enqueueMutation } from "../../main/files/queue.ts";
import { noteSaver } from "../../main/files/note-save.ts";
import { MemoryStorage } from "./support/memory-storage.ts";

const T0 = Date.UTC(2025, 0, 1);

interface World {
  runtime: MockRuntime;
  backend: Backend;
  ops: ReturnType<typeof FileOperations>;
  storage: MemoryStorage;
  /** The note the fake navigation shows. */
  view: { current: string | null };
  toasts: string[];
  results: { message: string; undo: (() => void) | null; go: (() => void) | null }[];
  open(path: string): Promise<Autosave>;
  files(): Record<string, string>;
  called(method: string): number;
}

async function world(files: Record<string, string>): Promise<World> {
  const runtime = new MockRuntime({ storage: null, search: "?fixture=empty" });
  await runtime.call("workspaceInfo", {});
  for (const [path, content] of Object.entries(files)) runtime.fs.write(path, content, T0);
  const backend = createMockBackend(runtime, "");
  const storage = new MemoryStorage();
  vi.stubGlobal("window", { localStorage: storage });
  const ops = FileOperations(backend);
  const view = { current: null as string | null };
  const toasts: string[] = [];
  const results: World["results"] = [];
  const notes = () => [...runtime.fs.files.keys()].filter((path) => path.endsWith(".md") && !path.startsWith("."));
  setFilesEnv({
    viewedNotePath: () => view.current,
    currentNotePath: () => view.current,
    followNote: (from, to) => {
      if (view.current === from) view.current = to;
    },
    leaveNote: () => {
      view.current = null;
    },
    showNote: (path) => {
      view.current = path;
    },
    openNote: (path) => {
      view.current = path;
    },
    openNewestNote: async (exclude) => {
      view.current = notes().find((path) => path !== exclude && !path.startsWith("Inbox/")) ?? null;
    },
    listedNotes: notes,
    text: (key, args) => translate("en", key as MessageKey, args),
    toast: (message) => toasts.push(message),
    resultToast: (message, undo, go) => results.push({ message, undo: undo ?? null, go: go ?? null }),
  });
  return {
    runtime,
    backend,
    ops,
    storage,
    view,
    toasts,
    results,
    async open(path) {
      const stored = await backend.noteRead({ path });
      const autosave = acquireAutosave({
        key: noteKey(path),
        stored,
        storage,
        save: noteSaver(backend),
        onConflictCopy: (theirs, self) => ops.conflictCopy(() => pathOfKey(self.key)!, theirs.content),
      });
      autosave.acquire();
      return autosave;
    },
    files: () => Object.fromEntries(notes().map((path) => [path, runtime.fs.read(path)!.content])),
    called: (method) => runtime.calls.filter(([name]) => name === method).length,
  };
}

/** Lets fake time pass in small steps until the condition holds (at most `ms`). */
async function until(condition: () => boolean, ms = 5000): Promise<void> {
  for (let waited = 0; !condition(); waited += 10) {
    if (waited > ms) throw new Error("condition not reached");
    await vi.advanceTimersByTimeAsync(10);
  }
}

/** Whether the promise settles within `ms` of fake time: a queue waiting on itself never does. */
async function settles(promise: Promise<unknown>, ms = 5000): Promise<boolean> {
  let settled = false;
  void promise.finally(() => {
    settled = true;
  }).catch(() => {});
  await vi.advanceTimersByTimeAsync(ms);
  return settled;
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  clearAutosaves();
  resetDiscardSpares();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  setFilesEnv(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("saves and path changes share one queue", () => {
  it("a save queued behind a rename writes under the new name, leaving one file", async () => {
    const w = await world({ "A.md": "# A\n\nbody\n" });
    const autosave = await w.open("A.md");
    w.view.current = "A.md";
    autosave.change("# A\n\nbody 1\n");
    const release = w.runtime.hold("noteRename");
    const renaming = w.ops.rename("A.md", "B");
    await until(() => w.called("noteRename") === 1);
    expect(w.files()).toEqual({ "A.md": "# A\n\nbody 1\n" });
    autosave.change("# A\n\nbody 12\n");
    const saving = autosave.flush();
    release();
    expect(await renaming).toBe("B.md");
    await saving;
    expect(w.files()).toEqual({ "B.md": "# A\n\nbody 12\n" });
    expect(autosave.key).toBe("note:B.md");
    expect(w.view.current).toBe("B.md");
    expect(w.called("noteCreate")).toBe(0);
  });

  it("a rename whose guard fails by the time it runs sends nothing", async () => {
    const w = await world({ "A.md": "a\n" });
    expect(await w.ops.rename("A.md", "B", () => false)).toBe("A.md");
    expect(w.called("noteRename")).toBe(0);
    expect(w.files()).toEqual({ "A.md": "a\n" });
  });

  it.each([
    ["its file", "Projects/A.md", "Projects/A.md", "Projects/A.md"],
    ["its folder", "Projects/A.md", "Projects", "A.md"],
  ])("with %s removed outside, the note is re-created inside the running save step", async (_what, path, removed, expected) => {
    const w = await world({ [path]: "a\n", "Other.md": "o\n" });
    const autosave = await w.open(path);
    w.view.current = path;
    w.runtime.simulateExternalRemove(removed);
    autosave.change("a\ntyped\n");
    expect(await settles(autosave.flush())).toBe(true);
    expect(w.files()).toEqual({ "Other.md": "o\n", [expected]: "a\ntyped\n" });
    expect(autosave.key).toBe(noteKey(expected));
    expect(w.view.current).toBe(expected);
    autosave.change("a\ntyped more\n");
    await autosave.flush();
    expect(w.files()[expected]).toBe("a\ntyped more\n");
    expect(autosave.getFailed()).toBe(false);
  });

  it("pins do not wait for the queue", async () => {
    const w = await world({ "A.md": "a\n" });
    let release!: () => void;
    const blocker = enqueueMutation(() => new Promise<void>((resolve) => {
      release = resolve;
    }));
    expect(await settles(w.ops.pin("A.md", true), 100)).toBe(true);
    expect(w.runtime.fs.read(".quillmere/state.json")?.content).toContain("A.md");
    release();
    await blocker;
  });
});

describe("conflict copies", () => {
  it("keeps the other version beside the note and names it in the toast; Go opens it", async () => {
    const w = await world({ "Plan.md": "line\n", "Plan (conflict).md": "older copy\n" });
    const autosave = await w.open("Plan.md");
    autosave.change("line mine\n");
    w.runtime.simulateExternalWrite("Plan.md", "line, theirs\n");
    await autosave.flush();
    expect(w.files()).toMatchObject({ "Plan.md": "line mine\n", "Plan (conflict) 2.md": "line, theirs\n" });
    const toast = w.results.at(-1)!;
    expect(toast.message).toBe("The other version is in “Plan (conflict) 2”");
    expect(toast.undo).toBeNull();
    toast.go!();
    expect(w.view.current).toBe("Plan (conflict) 2.md");
  });

  it("a version the native save kept aside is named in the same toast, the listing reloaded first", async () => {
    const w = await world({ "Plan.md": "line\n" });
    const autosave = await w.open("Plan.md");
    const save = w.backend.noteSave.bind(w.backend);
    const reloads: string[] = [];
    w.runtime.fs.write("Plan (conflict).md", "line, theirs\n", T0);
    vi.spyOn(w.backend, "noteSave").mockImplementationOnce(async (args) => ({ ...(await save(args)), kept: ["Plan (conflict).md"] }));
    setFilesEnv({ ...filesEnv(), reload: async () => void reloads.push(`reload with ${w.results.length} toasts`) });
    autosave.change("line mine\n");
    await autosave.flush();
    await until(() => w.results.length === 1);
    expect(reloads).toEqual(["reload with 0 toasts"]);
    expect(w.files()).toMatchObject({ "Plan.md": "line mine\n", "Plan (conflict).md": "line, theirs\n" });
    const toast = w.results[0]!;
    expect(toast.message).toBe("The other version is in “Plan (conflict)”");
    toast.go!();
    expect(w.view.current).toBe("Plan (conflict).md");
  });

  const en = (stem: string) => `${stem} (conflict)`;
  const zh = (stem: string) => `${stem}（冲突）`;
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  it.each([
    ["a short stem is kept whole", "Plan", en, "Plan (conflict)"],
    ["190 Latin letters are cut to fit", "x".repeat(190), en, `${"x".repeat(189)} (conflict)`],
    ["70 CJK characters are cut at a character", "字".repeat(70), zh, `${"字".repeat(62)}（冲突）`],
    ["an emoji cluster is never split", "👩‍👩‍👧".repeat(12), en, `${"👩‍👩‍👧".repeat(10)} (conflict)`],
    ["white space before the cut goes", `${"y".repeat(188)} zzzz`, en, `${"y".repeat(188)} (conflict)`],
  ])("%s", (_name, stem, fill, expected) => {
    const result = conflictStem(stem, fill);
    expect(result).toBe(expected);
    expect(bytes(result)).toBeLessThanOrEqual(200);
  });

  it("a long name still gets its copy through the native name rules", async () => {
    const stem = "長".repeat(78);
    const w = await world({ [`${stem}.md`]: "line\n" });
    const autosave = await w.open(`${stem}.md`);
    autosave.change("line mine\n");
    w.runtime.simulateExternalWrite(`${stem}.md`, "other line\n");
    await autosave.flush();
    expect(autosave.getFailed()).toBe(false);
    expect(Object.values(w.files()).sort()).toEqual(["line mine\n", "other line\n"]);
  });
});

describe("deleting a note with text in flight", () => {
  it("does not trash a note whose flush failed: the text is kept and saved later", async () => {
    const w = await world({ "A.md": "a\n", "B.md": "b\n" });
    const autosave = await w.open("A.md");
    w.view.current = "A.md";
    autosave.change("a\nunsaved\n");
    w.runtime.failNext("noteSave", "io");
    expect(await w.ops.trash("A.md")).toBe(false);
    expect(w.called("noteTrash")).toBe(0);
    expect(w.toasts).toEqual(["Couldn’t delete the note"]);
    expect(w.view.current).toBe("A.md");
    expect(NoteDraftStore.read(w.storage, "note:A.md")?.content).toBe("a\nunsaved\n");
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.files()["A.md"]).toBe("a\nunsaved\n");
  });

  it("a suspended note whose file vanished is not re-created, and no timer fires until it resumes", async () => {
    const w = await world({ "A.md": "a\n" });
    const autosave = await w.open("A.md");
    autosave.change("a\nlate\n");
    autosave.suspend();
    await vi.advanceTimersByTimeAsync(5000);
    expect(w.called("noteSave")).toBe(0);
    w.runtime.simulateExternalRemove("A.md");
    await autosave.flush();
    expect(w.called("noteCreate")).toBe(0);
    expect(autosave.getFailed()).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(w.called("noteSave")).toBe(1);
    autosave.resume();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.files()).toEqual({ "A.md": "a\nlate\n" });
  });

  it("an edit arriving while the trash runs does not bring the note back", async () => {
    const w = await world({ "A.md": "a\n", "B.md": "b\n" });
    const autosave = await w.open("A.md");
    const release = w.runtime.hold("noteTrash");
    const trashing = w.ops.trash("A.md");
    await until(() => w.called("noteTrash") === 1);
    autosave.markChanged(() => "a\nlate\n");
    await vi.advanceTimersByTimeAsync(5000);
    release();
    expect(await trashing).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(w.files()).toEqual({ "B.md": "b\n" });
    expect(autosave.abandoned).toBe(true);
  });

  it("takes stale drafts along, so a later note of the same name opens with its own text", async () => {
    const w = await world({ "B.md": "b\n", "Projects/C.md": "c\n", "Keep.md": "k\n" });
    NoteDraftStore.write(w.storage, "note:B.md", { content: "stale\n", baseStamp: "old", base: "b0\n", at: 1 });
    NoteDraftStore.write(w.storage, "note:Projects/C.md", { content: "stale\n", baseStamp: "old", base: "c0\n", at: 1 });
    NoteDraftStore.write(w.storage, "note:Keep.md", { content: "k2\n", baseStamp: "old", base: "k\n", at: 1 });
    expect(await w.ops.trash("B.md")).toBe(true);
    expect(await w.ops.trashFolder("Projects")).toBe(true);
    expect(NoteDraftStore.read(w.storage, "note:B.md")).toBeNull();
    expect(NoteDraftStore.read(w.storage, "note:Projects/C.md")).toBeNull();
    expect(NoteDraftStore.read(w.storage, "note:Keep.md")).not.toBeNull();
    w.runtime.fs.write("B.md", "a new B\n", T0);
    const reopened = await w.open("B.md");
    expect(reopened.restored).toBe(false);
    expect(reopened.lastText).toBe("a new B\n");
  });

  it("trashing the open note shows another; Undo restores and reopens it", async () => {
    const w = await world({ "A.md": "a\n", "B.md": "b\n" });
    await w.open("A.md");
    w.view.current = "A.md";
    expect(await w.ops.trash("A.md")).toBe(true);
    expect(w.view.current).toBe("B.md");
    expect(w.results.at(-1)!.message).toBe("Deleted");
    w.results.at(-1)!.undo!();
    await until(() => w.view.current === "A.md");
    expect(w.files()).toEqual({ "A.md": "a\n", "B.md": "b\n" });
  });
});

describe("leaving a blank note", () => {
  it.each([
    ["removes a blank note when another note lies outside Inbox", { "New.md": "", "B.md": "b\n" }, true],
    ["keeps the only note outside Inbox", { "New.md": "", "Inbox/c.md": "c\n" }, false],
    ["keeps a note in Inbox", { "Inbox/New.md": "", "B.md": "b\n" }, false],
  ])("%s", async (_name, files, removed) => {
    const w = await world(files);
    const path = Object.keys(files)[0]!;
    const autosave = await w.open(path);
    expect(await discardIfBlank(w.backend, path, " \n\uFEFF")).toBe(removed);
    expect(path in w.files()).toBe(!removed);
    expect(autosave.abandoned).toBe(removed);
  });

  it("spares a note marked by a delete once, and resumes saving when the file was not blank", async () => {
    const w = await world({ "New.md": "", "B.md": "b\n" });
    spareFromDiscard("New.md");
    expect(await discardIfBlank(w.backend, "New.md", "")).toBe(false);
    const autosave = await w.open("New.md");
    w.runtime.fs.write("New.md", "written elsewhere\n", T0);
    expect(await discardIfBlank(w.backend, "New.md", "")).toBe(false);
    expect(autosave.abandoned).toBe(false);
    expect(autosave.closing).toBe(false);
  });
});

describe("moves and the trash list", () => {
  it("a move shows where the note went, with Undo and Go (Go only for a note not open)", async () => {
    const w = await world({ "A.md": "a\n", "Projects/x.md": "x\n" });
    expect(await w.ops.move("A.md", "")).toBe("A.md");
    expect(w.results).toHaveLength(0);
    expect(await w.ops.move("A.md", "Projects")).toBe("Projects/A.md");
    const toast = w.results.at(-1)!;
    expect(toast.message).toBe("Moved “A” to Projects");
    toast.go!();
    expect(w.view.current).toBe("Projects/A.md");
    toast.undo!();
    await until(() => "A.md" in w.files());
    expect(w.view.current).toBe("A.md");
    expect(await w.ops.move("A.md", "Inbox")).toBe("Inbox/A.md");
    expect(w.results.at(-1)!.message).toBe("Moved “A” to Capture");
    expect(w.results.at(-1)!.go).toBeNull();
  });

  it("ignores a trash list that arrives after the view closed", async () => {
    const w = await world({ "A.md": "a\n" });
    await w.ops.trash("A.md");
    const release = w.runtime.hold("trashList");
    const loading = TrashStore.show(w.backend);
    TrashStore.hide();
    release();
    await loading;
    expect(TrashStore.getState()).toEqual({ open: false, items: null });
    await TrashStore.show(w.backend);
    expect(TrashStore.getState().items?.map((item) => item.name)).toEqual(["A.md"]);
    TrashStore.reset();
  });
});
