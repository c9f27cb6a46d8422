// The palette's list building and its commands.
import { describe, expect, it } from "vitest";
import type { NoteEntry, SearchHit } from "../../shared/backend/records.ts";
import { DEFAULT_SETTINGS } from "../../shared/settings/defaults.ts";
import { searchTerms } from "../../shared/search/search.ts";
import { paletteCommands } from "../../main/palette/palette-commands.ts";
import { drawableRanges, paletteSearch, type PaletteCommand } from "../../main/palette/palette-list.ts";

const note = (path: string, title: string, mtime: number): NoteEntry =>
  ({ path, dir: "", name: path, title, heading: `# ${title}`, snippet: "", mtime, size: 0 });
const titleOf = (entry: NoteEntry) => entry.title;
const command = (id: string, label: string): PaletteCommand => ({ id, label, keys: null, run: () => undefined });
const hit = (path: string, line: number | null): SearchHit =>
  ({ path, title: path, titleRanges: [], line, snippet: line === null ? "" : "x", ranges: [] });

describe("paletteSearch", () => {
  const notes = Array.from({ length: 8 }, (_, i) => note(`n${i}.md`, `Meeting ${i}`, i));
  const commands = Array.from({ length: 8 }, (_, i) => command(`c${i}`, `Meeting command ${i}`));

  it("without terms: the five newest notes (Inbox too), then every command", () => {
    const groups = paletteSearch([], [...notes, note("Inbox/cap.md", "Capture", 100)], titleOf, commands, { q: "", list: [] });
    expect(groups.map((group) => group.key)).toEqual(["recent", "commands"]);
    expect(groups[0]!.items.map((item) => item.id)).toEqual(["note-Inbox/cap.md", "note-n7.md", "note-n6.md", "note-n5.md", "note-n4.md"]);
    expect(groups[1]!.items).toHaveLength(8);
  });

  it("with terms: at most 5 commands, 5 notes and 20 hits, title matches not repeated, seek only with a line", () => {
    const list = [hit("n7.md", 1), ...Array.from({ length: 25 }, (_, i) => hit(`body${i}.md`, i === 0 ? null : 2))];
    const groups = paletteSearch(searchTerms("meeting"), notes, titleOf, commands, { q: "meeting", list });
    expect(groups.map((group) => [group.key, group.items.length])).toEqual([["commands", 5], ["notes", 5], ["text", 20]]);
    const text = groups[2]!.items;
    expect(text.some((item) => item.id === "hit-n7.md")).toBe(false);
    expect(text.slice(0, 2).map((item) => item.kind === "hit" && item.seek)).toEqual([null, "meeting"]);
    const first = groups[1]!.items[0]!;
    expect(first.kind === "note" && [first.note.path, first.ranges]).toEqual(["n7.md", [[0, 7]]]);
  });

  it("drops empty groups", () => {
    expect(paletteSearch(searchTerms("zzz"), notes, titleOf, commands, { q: "", list: [] })).toEqual([]);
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
  const context = (actions: string[], noteView = true) => ({
    translate: (key: string) => key,
    settings: { ...DEFAULT_SETTINGS, theme: "dark" as const, captureHotkey: "Alt+Space" },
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
});
