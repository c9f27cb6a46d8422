// @vitest-environment jsdom
// The window's start: one listing, and the note page of the note that listing chose.
import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetNavigation } from "../../main/ground/navigation.ts";
import { resetWorkspace, WorkspaceStore } from "../../main/ground/workspace-store.ts";
import { PageView } from "../../main/shell/PageView.tsx";
import { resetStartup, startListing, startWorkspace } from "../../main/shell/startup.ts";
import type { Backend } from "../../shared/backend/backend.ts";
import type { NoteEntry, TreeListing, WorkspaceState } from "../../shared/backend/records.ts";
import { deferred, type Deferred } from "./support/deferred.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const note = (path: string, mtime: number): NoteEntry => ({
  path, dir: "", name: path, title: path, heading: "", snippet: "", mtime, size: 0,
});

function startingBackend() {
  const trees: Deferred<TreeListing>[] = [];
  const calls = {
    workspaceInfo: vi.fn(async () => ({ created: false })),
    treeList: vi.fn(() => {
      const next = deferred<TreeListing>();
      trees.push(next);
      return next.promise;
    }),
    stateGet: vi.fn(async (): Promise<WorkspaceState> => ({ pinned: [], targets: {} })),
    settingsGet: vi.fn(() => new Promise(() => {})),
    onWorkspaceChange: vi.fn(() => () => {}),
  };
  return { backend: calls as unknown as Backend, calls, trees };
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

let root: Root;
let host: HTMLElement;
let stop: () => void = () => {};
const mounted: (string | null)[] = [];

function CountingPage({ notePath }: { noteKey: number; notePath: string | null }) {
  useEffect(() => {
    mounted.push(notePath);
  }, []);
  return <div className="counted" />;
}

beforeEach(() => {
  resetWorkspace();
  resetNavigation();
  resetStartup();
  mounted.length = 0;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(<PageView slots={{ note: CountingPage }} />));
});

afterEach(() => {
  stop();
  act(() => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

describe("starting the window", () => {
  it("shows the newest note once the listing arrives", async () => {
    const { backend, trees } = startingBackend();
    stop = startWorkspace(backend);
    await settle();
    expect(mounted).not.toContain("new.md");
    await act(async () => trees[0]!.resolve({ folders: [], notes: [note("old.md", 1), note("new.md", 5)] }));
    await settle();
    expect(mounted.at(-1)).toBe("new.md");
  });

  it("a focus while the first listing runs lists nothing more; a later one lists again", async () => {
    const { backend, calls, trees } = startingBackend();
    stop = startWorkspace(backend);
    await settle();
    window.dispatchEvent(new Event("focus"));
    await settle();
    await act(async () => trees[0]!.resolve({ folders: [], notes: [note("a.md", 1)] }));
    await settle();
    expect(calls.treeList).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(calls.treeList).toHaveBeenCalledTimes(2);
  });

  it("a listing asked for before the window's start is the one it uses, with one subscription", async () => {
    const { backend, calls, trees } = startingBackend();
    startListing(backend);
    startListing(backend);
    stop = startWorkspace(backend);
    await settle();
    expect(calls.treeList).toHaveBeenCalledTimes(1);
    expect(calls.onWorkspaceChange).toHaveBeenCalledTimes(1);
    await act(async () => trees[0]!.resolve({ folders: [], notes: [note("a.md", 1)] }));
    await settle();
    expect(mounted.at(-1)).toBe("a.md");
    // Once stopped, a new start lists again.
    stop();
    stop = startWorkspace(backend);
    await settle();
    expect(calls.treeList).toHaveBeenCalledTimes(2);
  });

  it("a library that fails to list still gets its empty note page", async () => {
    const { backend, calls } = startingBackend();
    vi.spyOn(console, "error").mockImplementation(() => {});
    calls.workspaceInfo.mockRejectedValueOnce(new Error("no folder"));
    stop = startWorkspace(backend);
    await settle();
    expect(WorkspaceStore.getState().status).toBe("error");
    expect(mounted).toEqual([null]);
  });
});
