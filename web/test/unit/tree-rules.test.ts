// The sidebar's order, filter and drop rules.
import { describe, expect, it } from "vitest";
import type { NoteEntry, SidebarSort, TreeListing } from "../../shared/backend/records.ts";
import {
  buildTreeLevel, canDrop, filterNotes, followPaths, moveTargets, parseRowData, type RowItem, withAncestors,
} from "../../main/library/tree-rules.ts";

const folder = (path: string) => {
  const slash = path.lastIndexOf("/");
  return { path, dir: slash < 0 ? "" : path.slice(0, slash), name: path.slice(slash + 1) };
};
const note = (path: string, title: string, mtime = 0): NoteEntry => ({
  ...folder(path), title: path.slice(path.lastIndexOf("/") + 1, -3), heading: `# ${title}`, snippet: "", mtime, size: 0,
});
const titleOf = (entry: NoteEntry) => entry.heading.slice(2);
const tree = (folders: string[], notes: NoteEntry[]): TreeListing => ({ folders: folders.map(folder), notes });
const none = new Set<string>();

describe("buildTreeLevel", () => {
  const chapters = tree(["Chapter 10", "Chapter 2", "chapter 3", "Inbox", "Work", "Work/Inbox"], []);

  it.each<[SidebarSort, string[]]>([
    ["titleAsc", ["Chapter 2", "chapter 3", "Chapter 10", "Work"]],
    ["edited", ["Chapter 2", "chapter 3", "Chapter 10", "Work"]],
    ["titleDesc", ["Work", "Chapter 10", "chapter 3", "Chapter 2"]],
  ])("folders by name, numbers by value, without the top-level Inbox (%s)", (sort, names) => {
    expect(buildTreeLevel(chapters, "", sort, none, titleOf).folders.map((entry) => entry.name)).toEqual(names);
  });

  it("shows an Inbox folder that is not at the top", () => {
    expect(buildTreeLevel(chapters, "Work", "titleAsc", none, titleOf).folders.map((entry) => entry.path))
      .toEqual(["Work/Inbox"]);
  });

  const notes = tree([], [
    note("b.md", "Same", 5), note("a.md", "Same", 1), note("old.md", "Zebra", 0), note("c.md", "apple", 9),
    note("d.md", "Émile", 3), note("Sub/e.md", "Elsewhere", 99),
  ]);

  it.each<[SidebarSort, string[], string[]]>([
    ["edited", [], ["c.md", "b.md", "d.md", "a.md", "old.md"]],
    ["edited", ["old.md"], ["old.md", "c.md", "b.md", "d.md", "a.md"]],
    ["titleAsc", [], ["c.md", "d.md", "a.md", "b.md", "old.md"]],
    ["titleDesc", [], ["old.md", "a.md", "b.md", "d.md", "c.md"]],
    ["titleDesc", ["c.md"], ["c.md", "old.md", "a.md", "b.md", "d.md"]],
  ])("notes under %s, pinned %j", (sort, pinned, paths) => {
    expect(buildTreeLevel(notes, "", sort, new Set(pinned), titleOf).notes.map((entry) => entry.path)).toEqual(paths);
  });

  it("sorts Chinese titles by pinyin", () => {
    const chinese = tree([], [note("1.md", "周末"), note("2.md", "阿姨"), note("3.md", "北京")]);
    expect(buildTreeLevel(chinese, "", "titleAsc", none, titleOf).notes.map(titleOf)).toEqual(["阿姨", "北京", "周末"]);
  });
});

describe("filterNotes", () => {
  const library = tree([], [
    note("May.md", "my plan for May", 2), note("Inbox/plan.md", "plan capture", 9), note("Work/Plans.md", "Plans", 5),
    note("Other.md", "Nothing", 1),
  ]);

  it.each<[string, string[]]>([
    ["  Plan ", ["Work/Plans.md", "May.md"]],
    ["plan may", []],
    ["PLAN FOR", ["May.md"]],
    ["   ", []],
  ])("query %j", (query, paths) => {
    expect(filterNotes(library, query, "edited", none, titleOf).map((entry) => entry.path)).toEqual(paths);
  });

  it("matches full-width and composed forms", () => {
    const cafe = tree([], [note("c.md", "Cafe\u0301 ＭＥＮＵ")]);
    expect(filterNotes(cafe, "café menu", "edited", none, titleOf)).toHaveLength(1);
  });
});

describe("canDrop and moveTargets", () => {
  const n = (path: string): RowItem => ({ kind: "note", path });
  const f = (path: string): RowItem => ({ kind: "folder", path });

  it.each<[string, RowItem, string, boolean]>([
    ["a note onto its own folder", n("Projects/a.md"), "Projects", false],
    ["a note onto another folder", n("Projects/a.md"), "Work", true],
    ["a top-level note onto the top", n("a.md"), "", false],
    ["a nested note onto the top", n("Projects/a.md"), "", true],
    ["a folder into itself", f("Projects"), "Projects", false],
    ["a folder into its own subfolder", f("Projects"), "Projects/Quillmere", false],
    ["a folder into a sibling sharing its prefix", f("Projects"), "Projects 2", true],
    ["a folder onto the folder it is in", f("Projects/Quillmere"), "Projects", false],
    ["a nested folder to the top", f("Projects/Quillmere"), "", true],
  ])("%s", (_name, item, dir, allowed) => {
    expect(canDrop(item, dir)).toBe(allowed);
  });

  it("offers the top level and every folder but Inbox, nested by depth, with the impossible ones disabled", () => {
    const library = tree(["Inbox", "Inbox/Old", "Projects", "Projects/Quillmere", "Work", "Work/Inbox"], []);
    expect(moveTargets(library, f("Projects")).map(({ dir, label, depth, disabled }) => [dir, label, depth, disabled]))
      .toEqual([
        ["", null, 0, true],
        ["Projects", "Projects", 1, true],
        ["Projects/Quillmere", "Quillmere", 2, true],
        ["Work", "Work", 1, false],
        ["Work/Inbox", "Inbox", 2, false],
      ]);
  });
});

describe("row drag data and expansion", () => {
  it.each<[string, string | null, RowItem | null]>([
    ["a note", '{"kind":"note","path":"a.md"}', { kind: "note", path: "a.md" }],
    ["a folder", '{"kind":"folder","path":"Work"}', { kind: "folder", path: "Work" }],
    ["an empty path", '{"kind":"note","path":""}', null],
    ["another kind", '{"kind":"trash","path":"a"}', null],
    ["a path that is no string", '{"kind":"note","path":3}', null],
    ["not JSON", "{kind", null],
    ["null", "null", null],
    ["nothing", null, null],
  ])("parseRowData: %s", (_name, text, item) => {
    expect(parseRowData(text)).toEqual(item);
  });

  it("follows a renamed folder and keeps unrelated ones", () => {
    const open = new Set(["Projects", "Projects/Quillmere", "Projects 2", "Work"]);
    expect([...followPaths(open, "Projects", "Plans")].sort())
      .toEqual(["Plans", "Plans/Quillmere", "Projects 2", "Work"]);
    expect([...withAncestors(new Set(), "a/b/c")].sort()).toEqual(["a", "a/b", "a/b/c"]);
  });
});
