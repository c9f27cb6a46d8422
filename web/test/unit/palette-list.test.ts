// The palette's list building and its commands.
import { describe, expect, it } from "vitest";
import type { NoteEntry, SearchHit } from "../../shared/backend/records.ts";
import { DEFAULT_SETTINGS } from "../../shared/settings/defaults.ts";
import { compareNewest } from "../../shared/settings/compare.ts";
import { searchTerms } from "../../shared/search/search.ts";
import { fullTextRequests } from "../../main/palette/full-text.ts";
import { paletteCommands } from "../../main/palette/palette-commands.ts";
import { foldedTitles } from "../../main/palette/palette-index.ts";
import { joinTitles } from "../../shared/search/joined-titles.ts";
import {
  drawableRanges, newestNotes, paletteSearch, type PaletteCommand, type PaletteNotes,
} from "../../main/palette/palette-list.ts";

const note = (path: string, title: string, mtime: number): NoteEntry =>
  ({ path, dir: "", name: path, title, heading: `# ${title}`, snippet: "", mtime, size: 0 });
const command = (id: string, label: string): PaletteCommand => ({ id, label, keys: null, run: () => undefined });
const hit = (path: string, line: number | null): SearchHit =>
  ({ path, title: path, titleRanges: [], line, snippet: line === null ? "" : "x", ranges: [] });
const listed = (list: NoteEntry[], live: { path: string; title: string } | null = null): PaletteNotes => ({
  list,
  titleOf: (entry) => (entry.path === live?.path ? live.title : entry.title),
  folded: () => joinTitles(list.map((entry) => entry.title.toLowerCase())),
  livePath: live?.path ?? null,
});

describe("paletteSearch", () => {
  const notes = Array.from({ length: 8 }, (_, i) => note(`n${i}.md`, `Meeting ${i}`, i));
  const commands = Array.from({ length: 8 }, (_, i) => command(`c${i}`, `Meeting command ${i}`));

  it("without terms: the five newest notes (Inbox too), then every command, and no title is matched", () => {
    const library = listed([...notes, note("Inbox/cap.md", "Capture", 100)]);
    const groups = paletteSearch([], { ...library, folded: () => expect.unreachable("titles folded on opening") }, commands, { q: "", list: [] });
    expect(groups.map((group) => group.key)).toEqual(["recent", "commands"]);
    expect(groups[0]!.items.map((item) => item.id)).toEqual(["note-Inbox/cap.md", "note-n7.md", "note-n6.md", "note-n5.md", "note-n4.md"]);
    expect(groups[1]!.items).toHaveLength(8);
  });

  it("with terms: at most 5 commands, 5 notes and 20 hits, title matches not repeated, seek only with a line", () => {
    const list = [hit("n7.md", 1), ...Array.from({ length: 25 }, (_, i) => hit(`body${i}.md`, i === 0 ? null : 2))];
    const groups = paletteSearch(searchTerms("meeting"), listed(notes), commands, { q: "meeting", list });
    expect(groups.map((group) => [group.key, group.items.length])).toEqual([["commands", 5], ["notes", 5], ["text", 20]]);
    const text = groups[2]!.items;
    expect(text.some((item) => item.id === "hit-n7.md")).toBe(false);
    expect(text.slice(0, 2).map((item) => item.kind === "hit" && item.seek)).toEqual([null, "meeting"]);
    const first = groups[1]!.items[0]!;
    expect(first.kind === "note" && [first.note.path, first.ranges]).toEqual(["n7.md", [[0, 7]]]);
  });

  it("the open note is matched and shown by its title as typed, not as listed", () => {
    const library = [note("a.md", "Agenda", 3), note("b.md", "Budget", 2), note("c.md", "Agenda old", 1)];
    const typed = listed(library, { path: "b.md", title: "Agenda draft" });
    const items = paletteSearch(searchTerms("agenda"), typed, [], { q: "", list: [] })[0]!.items;
    expect(items.map((item) => item.kind === "note" && [item.note.path, item.title])).toEqual([
      ["a.md", "Agenda"], ["b.md", "Agenda draft"], ["c.md", "Agenda old"],
    ]);
    const renamed = listed(library, { path: "a.md", title: "Plan" });
    expect(paletteSearch(searchTerms("agenda"), renamed, [], { q: "", list: [] })[0]!.items.map((item) => item.id))
      .toEqual(["note-c.md"]);
  });

  it("drops empty groups", () => {
    expect(paletteSearch(searchTerms("zzz"), listed(notes), commands, { q: "", list: [] })).toEqual([]);
  });
});

describe("newestNotes", () => {
  it("picks what sorting the whole list would, equal times by path", () => {
    let seed = 3;
    const next = (n: number) => (seed = (seed * 48271) % 2147483647) % n;
    for (let round = 0; round < 50; round += 1) {
      const notes = Array.from({ length: 1 + next(60) }, (_, i) => note(`${next(5)}/n${i}é.md`, "", next(8)));
      const keep = (at: number) => at % 3 !== 0;
      const count = next(7);
      const sorted = notes.filter((_, at) => keep(at)).sort(compareNewest).slice(0, count);
      expect(newestNotes(notes, count, keep)).toEqual(sorted);
    }
  });
});

describe("foldedTitles", () => {
  it("folds each title as shown, keeps a listing's titles, and reads a patched entry or another language afresh", () => {
    const first = [note("a.md", "", 1), { ...note("b.md", "", 2), heading: "# Ünïcode *Plan*" }];
    expect(foldedTitles(first, "en").text).toBe("untitled\0ünïcode plan\0");
    expect(foldedTitles(first, "en")).toBe(foldedTitles(first, "en"));
    const patched = [first[0]!, { ...first[1]!, heading: "# Budget" }];
    expect(foldedTitles(patched, "en").text).toBe("untitled\0budget\0");
    expect(foldedTitles(patched, "zh-Hans").text).toBe("未命名\0budget\0");
  });
});

describe("fullTextRequests", () => {
  const setUp = () => {
    const asked: { query: string; answer: (hits: SearchHit[]) => void; fail: (error: Error) => void }[] = [];
    const answers: string[] = [];
    const failures: unknown[] = [];
    const requests = fullTextRequests(
      (query) => new Promise((answer, fail) => asked.push({ query, answer, fail })),
      (result) => answers.push(`${result.q}:${result.list.map((entry) => entry.path).join(",")}`),
      (error) => failures.push(error),
    );
    const type = (query: string) => {
      requests.typed(query);
      requests.paused(query);
    };
    const settle = () => new Promise((done) => setTimeout(done, 0));
    return { asked, answers, failures, requests, type, settle };
  };

  it("keeps one request out; the newest paused query waits for it and older answers are dropped", async () => {
    const { asked, answers, type, settle } = setUp();
    type("a");
    type("ab");
    type("abc");
    expect(asked.map((entry) => entry.query)).toEqual(["a"]);
    asked[0]!.answer([hit("a.md", 1)]);
    await settle();
    expect(answers).toEqual([]);
    expect(asked.map((entry) => entry.query)).toEqual(["a", "abc"]);
    asked[1]!.answer([hit("abc.md", 1)]);
    await settle();
    expect(answers).toEqual(["abc:abc.md"]);
  });

  it("asks nothing for a query typed past before its pause, and nothing once closed", async () => {
    const { asked, answers, failures, requests, type, settle } = setUp();
    type("x");
    requests.typed("xy");
    requests.paused("x");
    requests.typed("");
    asked[0]!.fail(new Error("io"));
    await settle();
    expect(failures).toHaveLength(1);
    expect(asked.map((entry) => entry.query)).toEqual(["x"]);
    type("z");
    type("zz");
    requests.close();
    asked[1]!.answer([]);
    await settle();
    expect([asked.length, answers]).toEqual([2, []]);
  });
});

describe("drawableRanges", () => {
  it.each<[string, [number, number][], [number, number][]]>([
    ["in order", [[0, 2], [3, 4]], [[0, 2], [3, 4]]],
    ["overlapping skipped", [[0, 3], [2, 4]], [[0, 3]]],
    ["empty and reversed skipped", [[1, 1], [3, 2], [4, 5]], [[4, 5]]],
    ["past the end skipped", [[4, 9]], []],
  ])("%s", (_name, ranges, drawn) => {
    expect(drawableRanges("abcdef", ranges)).toEqual(drawn);
  });
});

describe("paletteCommands", () => {
  const context = (actions: string[], noteView = true, hotkeyInactive = false) => ({
    translate: (key: string) => key,
    settings: { ...DEFAULT_SETTINGS, theme: "dark" as const, captureHotkey: "Alt+Space" },
    hotkeyInactive,
    noteView,
    hasNote: true,
    hasAction: (name: string) => actions.includes(name),
    backend: async () => ({ settingsSet: async () => DEFAULT_SETTINGS }),
  });

  it("lists a command only while its action exists, with Linux key labels and the capture shortcut as set", () => {
    const listed = paletteCommands(context(["note.new", "capture.show", "zoom.in", "note.tidy"]));
    expect(listed.map((entry) => [entry.id, entry.keys, entry.tag ?? null])).toEqual([
      ["new", "Ctrl+N", null],
      ["capture", "Alt+Space", null],
      ["theme-system", null, null],
      ["theme-light", null, null],
      ["theme-dark", null, "palette.current"],
      ["zoom-in", "Ctrl++", null],
      ["tidy", null, null],
    ]);
    expect(paletteCommands(context(["note.tidy"], false)).map((entry) => entry.id)).not.toContain("tidy");
  });

  it("offers no keys for a capture shortcut the desktop did not register; the command stays", () => {
    const capture = paletteCommands(context(["capture.show"], true, true)).find((entry) => entry.id === "capture");
    expect(capture?.keys).toBeNull();
  });
});
