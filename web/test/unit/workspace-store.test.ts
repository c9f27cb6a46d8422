import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NavigationStore, openSettings, resetNavigation } from "../../main/ground/navigation.ts";
import { createNote, newestNote, openNewestNote, resetStartup } from "../../main/shell/startup.ts";
import {
  addWorkspaceChangeListener, broadcastWorkspaceChange, loadWorkspace, patchNote, reloadWorkspace, resetWorkspace,
  WorkspaceStore,
} from "../../main/ground/workspace-store.ts";
import type { Backend } from "../../shared/backend/backend.ts";
import { BackendError } from "../../shared/backend/errors.ts";
import type { NoteEntry, TreeListing, WorkspaceState } from "../../shared/backend/records.ts";
import { resetToasts, ToastStore } from "../../main/status/toasts.ts";
import { deferred, type Deferred } from "./support/deferred.ts";

const note = (path: string, mtime: number): NoteEntry => ({
  path,
  dir: path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "",
  name: path.slice(path.lastIndexOf("/") + 1),
  title: path,
  heading: "",
  snippet: "",
  mtime,
  size: 0,
});

const listing = (...notes: NoteEntry[]): TreeListing => ({ folders: [], notes });

/** A backend whose listings are answered by the test, one deferred per call. */
function scriptedBackend() {
  const trees: Deferred<TreeListing>[] = [];
  const states: Deferred<WorkspaceState>[] = [];
  const creates: Deferred<{ path: string; stamp: string }>[] = [];
  const backend = {
    workspaceInfo: vi.fn(async () => ({ created: false })),
    treeList: vi.fn(() => {
      const next = deferred<TreeListing>();
      trees.push(next);
      return next.promise;
    }),
    stateGet: vi.fn(() => {
      const next = deferred<WorkspaceState>();
      states.push(next);
      return next.promise;
    }),
    noteCreate: vi.fn(() => {
      const next = deferred<{ path: string; stamp: string }>();
      creates.push(next);
      return next.promise;
    }),
  };
  return { backend: backend as unknown as Backend, calls: backend, trees, states, creates };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  resetWorkspace();
  resetNavigation();
  resetStartup();
  resetToasts();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("listing the library", () => {
  it("lists once at a time: the reloads asked meanwhile share one listing made after it", async () => {
    const { backend, calls, trees, states } = scriptedBackend();
    const first = reloadWorkspace(backend);
    const second = reloadWorkspace(backend);
    const third = reloadWorkspace(backend);
    expect(third).toBe(second);
    expect(calls.treeList).toHaveBeenCalledTimes(1);
    trees[0]!.resolve(listing(note("trashed.md", 1)));
    states[0]!.resolve({ pinned: [], targets: {} });
    await first;
    await settle();
    expect(calls.treeList).toHaveBeenCalledTimes(2);
    trees[1]!.resolve(listing(note("new.md", 2)));
    states[1]!.resolve({ pinned: ["new.md"], targets: {} });
    await second;
    expect(WorkspaceStore.getState().tree?.notes.map((entry) => entry.path)).toEqual(["new.md"]);
    expect(WorkspaceStore.getState().pinned).toEqual(["new.md"]);
    expect(WorkspaceStore.getState().status).toBe("loading");
    // Nothing runs now: the next reload lists at once.
    void reloadWorkspace(backend);
    expect(calls.treeList).toHaveBeenCalledTimes(3);
  });

  it("a reload asked during the first load waits for it, and its listing follows", async () => {
    const { backend, calls, trees, states } = scriptedBackend();
    const load = loadWorkspace(backend);
    await settle();
    const reload = reloadWorkspace(backend);
    await settle();
    expect(calls.treeList).toHaveBeenCalledTimes(1);
    trees[0]!.resolve(listing(note("a.md", 1)));
    states[0]!.resolve({ pinned: [], targets: {} });
    await load;
    expect(WorkspaceStore.getState()).toMatchObject({ status: "ready", tree: listing(note("a.md", 1)) });
    await settle();
    trees[1]!.resolve(listing(note("b.md", 2)));
    states[1]!.resolve({ pinned: [], targets: {} });
    await reload;
    expect(WorkspaceStore.getState()).toMatchObject({ status: "ready", tree: listing(note("b.md", 2)) });
  });

  it("a failing state_get gives no pins and targets; a failing tree_list keeps what was listed", async () => {
    const { backend, trees, states } = scriptedBackend();
    const load = loadWorkspace(backend);
    await settle();
    trees[0]!.resolve(listing(note("a.md", 1)));
    states[0]!.reject(new BackendError("io", "state unreadable"));
    await load;
    expect(WorkspaceStore.getState()).toMatchObject({ status: "ready", pinned: [], targets: {} });
    const reload = reloadWorkspace(backend);
    trees[1]!.reject(new BackendError("io", "gone"));
    states[1]!.resolve({ pinned: ["a.md"], targets: { "a.md": 10 } });
    await reload;
    expect(WorkspaceStore.getState()).toMatchObject({ tree: listing(note("a.md", 1)), pinned: [], targets: {} });
  });

  it("a failing workspace_info makes the status error, and a later reload fills the tree without changing it", async () => {
    const { backend, calls, trees, states } = scriptedBackend();
    calls.workspaceInfo.mockRejectedValueOnce(new BackendError("workspace_missing", "no folder"));
    await loadWorkspace(backend);
    expect(WorkspaceStore.getState().status).toBe("error");
    const reload = reloadWorkspace(backend);
    trees[0]!.resolve(listing(note("a.md", 1)));
    states[0]!.resolve({ pinned: [], targets: {} });
    await reload;
    expect(WorkspaceStore.getState()).toMatchObject({ status: "error", tree: listing(note("a.md", 1)) });
  });

  it("patches a listed entry after a save and ignores unlisted paths", async () => {
    WorkspaceStore.setState({ tree: listing(note("a.md", 1)) });
    patchNote("a.md", "# Néw title\n\nfirst\nsecond line\n", 99);
    patchNote("missing.md", "x", 5);
    expect(WorkspaceStore.getState().tree?.notes).toEqual([
      { ...note("a.md", 99), heading: "# Néw title", snippet: "first", size: 32 },
    ]);
  });

  it("calls every listener registered at the moment of the broadcast, even one that removes itself", () => {
    const seen: string[][] = [];
    const remove = addWorkspaceChangeListener((paths) => {
      seen.push(paths);
      remove();
    });
    addWorkspaceChangeListener((paths) => seen.push(paths));
    broadcastWorkspaceChange(["a.md"]);
    broadcastWorkspaceChange([]);
    expect(seen).toEqual([["a.md"], ["a.md"], []]);
  });
});

describe("opening the first note", () => {
  it("takes the newest note outside Inbox; equal times go to the path that sorts first", () => {
    WorkspaceStore.setState({
      tree: listing(note("Inbox/newest.md", 9), note("b.md", 5), note("B.md", 5), note("inbox/x.md", 8), note("old.md", 1)),
    });
    expect(newestNote()).toBe("inbox/x.md");
    WorkspaceStore.setState({ tree: listing(note("Inbox/newest.md", 9), note("b.md", 5), note("B.md", 5)) });
    expect(newestNote()).toBe("B.md");
    expect(newestNote("B.md")).toBe("b.md");
  });

  it("two quick calls on an empty library create one note", async () => {
    const { backend, calls, creates, trees, states } = scriptedBackend();
    WorkspaceStore.setState({ tree: listing(note("Inbox/capture.md", 9)) });
    const first = openNewestNote(null, backend);
    const second = openNewestNote(null, backend);
    expect(second).toBe(first);
    await settle();
    creates[0]!.resolve({ path: "Untitled.md", stamp: "0" });
    await settle();
    trees[0]!.resolve(listing(note("Untitled.md", 10)));
    states[0]!.resolve({ pinned: [], targets: {} });
    expect(await first).toBe("Untitled.md");
    expect(calls.noteCreate).toHaveBeenCalledOnce();
    expect(calls.noteCreate).toHaveBeenCalledWith({ dir: "", stem: "Untitled", content: "" });
    expect(NavigationStore.getState()).toMatchObject({ notePath: "Untitled.md", fresh: true });
  });

  it("a failed creation shows the toast and leaves the view as it was", async () => {
    const { backend, creates } = scriptedBackend();
    openSettings();
    const created = createNote("Work", backend);
    await settle();
    creates[0]!.reject(new BackendError("io", "disk full"));
    expect(await created).toBeNull();
    expect(ToastStore.getState().current?.message).toBe("Couldn’t create the note");
    expect(NavigationStore.getState()).toMatchObject({ view: "settings", back: { notePath: null } });
  });
});

afterEach(() => {
  vi.restoreAllMocks();
});
