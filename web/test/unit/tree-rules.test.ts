// The sidebar's order, filter and drop rules.
import { describe, expect, it } from "vitest";
import type { NoteEntry, SidebarSort, TreeListing } from "../../shared/backend/records.ts";
import {
  buildTreeLevel, canDrop, filterIndex, filterIndexed, filterKey, filterNotes, followPaths, moveTargets, parseRowData,
  treeRows, type RowItem, withAncestors,
} from "../../main/library/tree-rules.ts";
import { rowWindow, type RowWindow } from "../../main/library/VirtualRows.tsx";
import { headingTitle } from "../../main/library/display-title.ts";
import { markdownTitleText } from "../../shared/markdown/index.ts";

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
    // Each note once however often its title holds the key; never a match across two titles.
    ["n", ["Work/Plans.md", "May.md", "Other.md"]],
    ["g", ["Other.md"]],
    ["sm", []],
  ])("query %j", (query, paths) => {
    expect(filterNotes(library, query, "edited", none, titleOf).map((entry) => entry.path)).toEqual(paths);
  });

  it("matches full-width and composed forms", () => {
    const cafe = tree([], [note("c.md", "Cafe\u0301 ＭＥＮＵ")]);
    expect(filterNotes(cafe, "café menu", "edited", none, titleOf)).toHaveLength(1);
  });

  // The index is made from the stored titles; the open note is matched and placed by its title as typed.
  it.each<[string, string, SidebarSort, string[]]>([
    ["a typed title that now matches", "plan B", "titleAsc", ["May.md", "Other.md", "Work/Plans.md"]],
    ["a typed title that does not match", "Nothing", "titleAsc", ["May.md", "Work/Plans.md"]],
    ["a typed title placed first after the pin", "zzz plan", "titleDesc", ["May.md", "Other.md", "Work/Plans.md"]],
    ["a typed title placed by time", "plan", "edited", ["May.md", "Work/Plans.md", "Other.md"]],
  ])("%s: the same answer as a filter over the typed titles", (_name, typed, sort, paths) => {
    const live = (entry: NoteEntry) => (entry.path === "Other.md" ? typed : titleOf(entry));
    const pinned = new Set(["May.md"]);
    const key = filterKey("plan");
    const indexed = filterIndexed(filterIndex(library, sort, pinned, titleOf), key, sort, pinned, live, "Other.md");
    expect(indexed.map((entry) => entry.path)).toEqual(filterNotes(library, "plan", sort, pinned, live).map((entry) => entry.path));
    expect(indexed.map((entry) => entry.path)).toEqual(paths);
  });
});

describe("treeRows", () => {
  const library = tree(["A", "A/Deep", "B"], [note("A/Deep/x.md", "X"), note("A/y.md", "Y"), note("top.md", "Top"), note("B/z.md", "Z")]);
  const rowsOf = (open: string[]) => treeRows(new Set(open), (dir) => buildTreeLevel(library, dir, "titleAsc", none, titleOf))
    .map((row) => `${row.depth}:${row.kind === "folder" ? row.folder.path : row.note.path}`);

  it.each<[string[], string[]]>([
    [[], ["0:A", "0:B", "0:top.md"]],
    [["A"], ["0:A", "1:A/Deep", "1:A/y.md", "0:B", "0:top.md"]],
    [["A", "A/Deep", "B"], ["0:A", "1:A/Deep", "2:A/Deep/x.md", "1:A/y.md", "0:B", "1:B/z.md", "0:top.md"]],
    // An expanded folder inside a collapsed one stays hidden.
    [["A/Deep"], ["0:A", "0:B", "0:top.md"]],
  ])("expanded %j", (open, rows) => {
    expect(rowsOf(open)).toEqual(rows);
  });
});

describe("rowWindow", () => {
  it.each<[number, number, number, RowWindow]>([
    [10, 0, 600, { first: 0, end: 10 }],
    [100000, 0, 600, { first: 0, end: 40 }],
    [100000, 30 * 5000, 600, { first: 4980, end: 5040 }],
    [100000, 30 * 99990, 600, { first: 99970, end: 100000 }],
    [0, 0, 600, { first: 0, end: 0 }],
  ])("%i rows scrolled %i px in %i px", (count, top, height, expected) => {
    expect(rowWindow(count, top, height)).toEqual(expected);
  });
});

describe("headingTitle", () => {
  // The short way for plain headings answers what the parse answers; the rest are parsed.
  it.each([
    "# Meeting Plan 12", "# Réunion 4", "# 会议记录 计划 9", "# Two  spaces", "# trailing \n", "# *bold* words",
    "# a_b", "## Second level", "# 1. Numbered", "#No space", "# Café", "# x\ty", "# A & B", "# <b>", "# www example com",
    "# Title #", "",
  ])("%j", (heading) => {
    expect(headingTitle(heading)).toBe(markdownTitleText(heading).trim());
  });

  it("answers what the parse answers for sentences of words, punctuation, links and odd spaces", () => {
    const pool = [
      "Plan", "word", "Été", "e\u0301", "会议", "😀", " ", "  ", "\u00a0", "\u3000", ". ", ",", ";", "?", "!", "'", "\"",
      "(", ")", "/", "|", "-", "--", "+", "%", "=", "==", "^", "{", "}", "@", ":", "https://example.com", "*", "_", "`",
      "~~", "&amp;", "<i>", "[a](b)", "$x$", "\\", "#",
    ];
    let seed = 5;
    const pick = () => pool[(seed = (seed * 48271) % 2147483647) % pool.length]!;
    for (let round = 0; round < 2000; round += 1) {
      const heading = `# ${Array.from({ length: 1 + (round % 9) }, pick).join("")}${round % 2 ? "\n" : ""}`;
      expect([heading, headingTitle(heading)]).toEqual([heading, markdownTitleText(heading).trim()]);
    }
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
