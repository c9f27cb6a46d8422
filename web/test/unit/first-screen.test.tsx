// @vitest-environment jsdom
// The first screen drawn from the listing's top level: what the sidebar, its filter and the
// palette show once the whole listing has arrived is what they show without that first part.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetNavigation } from "../../main/ground/navigation.ts";
import { resetWorkspace, WorkspaceStore } from "../../main/ground/workspace-store.ts";
import { hideSidebarFilter, setSidebarQuery, showSidebarFilter } from "../../main/library/filter-store.ts";
import { LibrarySidebar } from "../../main/library/LibrarySidebar.tsx";
import { resetSidebarStores } from "../../main/library/sidebar-stores.ts";
import { CommandPalette } from "../../main/palette/CommandPalette.tsx";
import { setPaletteOpen } from "../../main/palette/palette-store.ts";
import { resetStartup, startWorkspace } from "../../main/shell/startup.ts";
import type { Backend } from "../../shared/backend/backend.ts";
import type { FolderEntry, NoteEntry, TreeListing, WorkspaceState } from "../../shared/backend/records.ts";
import { fileNameOf, parentOf } from "../../shared/paths.ts";
import { deferred, type Deferred } from "./support/deferred.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const folder = (path: string): FolderEntry => ({ path, dir: parentOf(path), name: fileNameOf(path) });
const note = (path: string, mtime: number, heading = ""): NoteEntry => ({
  path, dir: parentOf(path), name: fileNameOf(path), title: fileNameOf(path).slice(0, -3), heading, snippet: "", mtime, size: 1,
});

/** A library whose newest note lies two folders down, with a pinned note, captures, and titles the filter finds. */
const library = (): TreeListing => ({
  folders: ["Inbox", "Plans", "Plans/2026", "Work", "Zeta"].map(folder),
  notes: [
    note("Inbox/capture.md", 90, "# Plan capture"),
    note("Plans/2026/march.md", 80, "# Plan for March"),
    note("Plans/old plan.md", 10),
    note("Work/report.md", 40, "# Report"),
    note("alpha plan.md", 20, "# Alpha plan"),
    note("beta.md", 30),
    note("pinned.md", 5, "# Pinned plan"),
  ],
});

const topLevel = (tree: TreeListing): TreeListing => ({
  folders: tree.folders.filter((entry) => entry.dir === ""),
  notes: tree.notes.filter((entry) => entry.dir === ""),
});

/** The host's answers, held until the test lets them go; `withPart` adds the first part's request. */
function libraryBackend(withPart: boolean) {
  const wholes: Deferred<TreeListing>[] = [];
  const parts: Deferred<TreeListing | null>[] = [];
  const calls = {
    workspaceInfo: vi.fn(async () => ({ created: false })),
    treeList: vi.fn(() => {
      const next = deferred<TreeListing>();
      wholes.push(next);
      return next.promise;
    }),
    ...(withPart
      ? {
        treeListTop: vi.fn(() => {
          const next = deferred<TreeListing | null>();
          parts.push(next);
          return next.promise;
        }),
      }
      : {}),
    stateGet: vi.fn(async (): Promise<WorkspaceState> => ({ pinned: ["pinned.md"], targets: {} })),
    settingsGet: vi.fn(() => new Promise(() => {})),
    search: vi.fn(async () => ({ hits: [], truncated: false })),
    onWorkspaceChange: vi.fn(() => () => {}),
  };
  return { backend: calls as unknown as Backend, calls, wholes, parts };
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

let root: Root;
let host: HTMLElement;
let stop: () => void = () => {};

const rows = () => [...host.querySelectorAll(".qm-sidebar__list [data-row]")].map((row) => row.getAttribute("data-path"));
const sidebar = () => host.querySelector(".qm-library")!.outerHTML;
const palette = () => document.querySelector(".qm-pal-layer")?.outerHTML ?? "";

function mount(): void {
  resetWorkspace();
  resetNavigation();
  resetStartup();
  resetSidebarStores();
  hideSidebarFilter();
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(<><LibrarySidebar /><CommandPalette /></>));
}

function unmount(): void {
  stop();
  stop = () => {};
  act(() => setPaletteOpen(false));
  act(() => root.unmount());
  host.remove();
}

/** The sidebar as the start leaves it, then with the filter's query, then the palette with the same query. */
async function finalScreens(tree: TreeListing, part: TreeListing | null | Error | undefined): Promise<string[]> {
  mount();
  const { backend, wholes, parts } = libraryBackend(part !== undefined);
  stop = startWorkspace(backend);
  await settle();
  if (part !== undefined) {
    if (part instanceof Error) await act(async () => parts[0]!.reject(part));
    else await act(async () => parts[0]!.resolve(part));
    await settle();
  }
  await act(async () => wholes[0]!.resolve(tree));
  await settle();
  const screens = [sidebar()];
  act(() => {
    showSidebarFilter();
    setSidebarQuery("plan");
  });
  screens.push(sidebar());
  act(() => setPaletteOpen(true));
  await settle();
  const field = document.querySelector<HTMLInputElement>(".qm-pal__field")!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "plan");
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await settle();
  screens.push(palette());
  unmount();
  return screens;
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the first screen from the listing's top level", () => {
  it("draws the top level before the whole listing is asked for, then the whole listing", async () => {
    mount();
    const { backend, calls, wholes, parts } = libraryBackend(true);
    stop = startWorkspace(backend);
    await settle();
    expect(calls.treeList).not.toHaveBeenCalled();
    expect(rows()).toEqual([]);

    await act(async () => parts[0]!.resolve(topLevel(library())));
    await settle();
    // Folders collapsed, the pinned note first, Inbox left out; nothing opened yet.
    expect(rows()).toEqual(["Plans", "Work", "Zeta", "pinned.md", "beta.md", "alpha plan.md"]);
    expect(WorkspaceStore.getState().status).toBe("loading");
    expect(calls.treeList).toHaveBeenCalledTimes(1);

    await act(async () => wholes[0]!.resolve(library()));
    await settle();
    // The newest note is opened and its folders followed, as without the part.
    expect(rows()).toEqual([
      "Plans", "Plans/2026", "Plans/2026/march.md", "Plans/old plan.md", "Work", "Zeta", "pinned.md", "beta.md", "alpha plan.md",
    ]);
    expect(WorkspaceStore.getState().status).toBe("ready");
    unmount();
  });

  it("leaves the sidebar, the filter and the palette exactly as without the part", async () => {
    const today = await finalScreens(library(), undefined);
    expect(today[0]).toContain("march.md");
    expect(today[1]).toContain('data-filter="plan"');
    expect(today[2]).toContain("qm-pal__item--note");
    // A part answered, one refused as too large, and one that failed all end the same way.
    for (const part of [topLevel(library()), null, new Error("io")]) {
      expect(await finalScreens(library(), part)).toEqual(today);
    }
  });

  it("shows the library as the whole listing found it when files changed after the part", async () => {
    // The part saw a note since removed and missed one written since, in a folder and at the top.
    const before = topLevel(library());
    before.notes.push(note("removed.md", 99, "# Removed plan"));
    const after = library();
    after.notes.push(note("Work/written.md", 95, "# Written plan"), note("written.md", 96, "# Written plan too"));
    const withPart = await finalScreens(after, before);
    expect(withPart).toEqual(await finalScreens(after, undefined));
    expect(withPart.join("")).not.toContain("removed.md");
    expect(withPart[1]).toContain("Work/written.md");
  });

  it("takes the part away when the whole listing fails, as if it had never come", async () => {
    mount();
    const { backend, wholes, parts } = libraryBackend(true);
    stop = startWorkspace(backend);
    await settle();
    await act(async () => parts[0]!.resolve(topLevel(library())));
    await settle();
    expect(rows()).not.toEqual([]);
    await act(async () => wholes[0]!.reject(new Error("io")));
    await settle();
    expect(rows()).toEqual([]);
    expect(WorkspaceStore.getState()).toMatchObject({ status: "error", tree: null, pinned: [] });
    unmount();
  });
});
