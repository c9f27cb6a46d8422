// Full-text search and the shared matching rules. The cases in tests/cases/search.json are
// also run by the native library's tests, so ranking and snippets cannot drift apart.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { SearchResult } from "../../shared/backend/records.ts";
import { MockRuntime } from "../../shared/mock/runtime.ts";
import { findFirstTerm, foldText, matchesAllTerms, searchNotes, searchTerms, termRanges } from "../../shared/search/search.ts";

interface SearchCase {
  name: string;
  notes: { path: string; content: string; mtime: number }[];
  query: string;
  limit?: number;
  result: SearchResult;
}

const { cases } = JSON.parse(
  readFileSync(new URL("../../../tests/cases/search.json", import.meta.url), "utf8"),
) as { cases: SearchCase[] };

const titleOf = (path: string) => path.slice(path.lastIndexOf("/") + 1, -3);

describe("searchNotes (shared cases with the native search)", () => {
  it.each(cases.map((entry) => [entry.name, entry] as const))("%s", (_name, entry) => {
    const notes = entry.notes.map((note) => ({ ...note, title: titleOf(note.path) }));
    expect(searchNotes(notes, entry.query, entry.limit)).toEqual(entry.result);
  });

  it("caps any limit at 500 and says more were found", () => {
    const notes = Array.from({ length: 501 }, (_, i) => ({ path: `n${i}.md`, title: `n${i}`, content: "x", mtime: i }));
    const result = searchNotes(notes, "x", 1000);
    expect(result.hits).toHaveLength(500);
    expect(result.truncated).toBe(true);
    expect(result.hits[0]?.path).toBe("n500.md");
    expect(searchNotes(notes, "x").hits).toHaveLength(50);
  });
});

describe("matching rules", () => {
  it.each([
    ["ASCII", "Hello World", "hello world"],
    ["full-width letters and digits", "Ｍｅｅｔ２０２６", "meet2026"],
    ["Latin, Greek, Cyrillic", "ÀÉÎ ΣΩ ПРИ", "àéî σω при"],
    ["dotted capital I would grow, so it stays", "İ", "İ"],
    ["CJK, micro sign and astral characters stay", "写作 µ 𝒳", "写作 µ 𝒳"],
    ["a final sigma folds as any other", "ΟΔΟΣ", "οδοσ"],
  ])("foldText: %s", (_name, text, folded) => {
    expect(foldText(text)).toBe(folded);
    expect(Array.from(foldText(text))).toHaveLength(Array.from(text).length);
  });

  it("foldText folds each code point on its own, whatever surrounds it", () => {
    const pool = Array.from("aZ É ß İ Σ ΣΑ Д Ա Ǆ ǅ ẞ Ｋ ９ 写 𝒳 😀 \u0301 \u00d7");
    let seed = 7;
    const pick = () => pool[(seed = (seed * 48271) % 2147483647) % pool.length]!;
    for (let round = 0; round < 300; round += 1) {
      const chars = Array.from({ length: 1 + (round % 12) }, pick);
      expect(foldText(chars.join(""))).toBe(chars.map((char) => foldText(char)).join(""));
    }
  });

  it.each<[string, string, string[]]>([
    ["full-width query with ideographic spaces", "\u3000Ｍｅｅｔｉｎｇ\u3000notes ", ["meeting", "notes"]],
    ["tabs, no-break and narrow spaces split", "a\tb\u00a0c\u202fd", ["a", "b", "c", "d"]],
    ["repeats stay", "Plan plan", ["plan", "plan"]],
    ["only spaces", "  \u3000 ", []],
    ["decomposed letters are composed", "e\u0301", ["\u00e9"]],
  ])("searchTerms: %s", (_name, query, terms) => {
    expect(searchTerms(query)).toEqual(terms);
  });

  it.each<[string, string, string, [number, number][]]>([
    ["each term scanned on its own", "my plan for May", "  Plan may", [[3, 7], [12, 15]]],
    ["overlaps merge", "abcd", "abc bcd", [[0, 4]]],
    ["touching spans merge", "abcd", "ab cd", [[0, 4]]],
    ["a span inside another is absorbed", "abcdef", "abcdef cd", [[0, 6]]],
    ["repeated matches after one another", "aaaa", "aa", [[0, 4]]],
    ["UTF-16 offsets after an astral character", "😀 plan", "plan", [[3, 7]]],
    ["a term longer than the text", "ab", "abc", []],
  ])("termRanges: %s", (_name, text, query, ranges) => {
    expect(termRanges(text, searchTerms(query))).toEqual(ranges);
  });

  it.each<[string, string, string, [number, number] | null]>([
    ["the first of several", "Plan, then PLAN again", "plan", [0, 4]],
    ["after an astral character", "😀 Meeting", "meeting", [3, 10]],
    ["full-width text", "ｍｅｅｔ", "meet", [0, 4]],
    ["not there", "nothing", "plan", null],
  ])("findFirstTerm: %s", (_name, text, term, range) => {
    expect(findFirstTerm(text, term)).toEqual(range);
  });

  it("matchesAllTerms needs every term and at least one", () => {
    expect(matchesAllTerms("my plan for May", searchTerms("  Plan "))).toBe(true);
    expect(matchesAllTerms("my plan for May", searchTerms("plan june"))).toBe(false);
    expect(matchesAllTerms("anything", [])).toBe(false);
  });
});

describe("the simulated workspace's search", () => {
  it("searches the listed notes with their whole text and refuses a bad limit", async () => {
    const runtime = new MockRuntime({ storage: null, search: "?fixture=empty" });
    await runtime.call("workspaceInfo", undefined);
    // Past the listing's head limit, so only the whole text finds the word.
    await runtime.call("noteCreate", { dir: "Work", stem: "Plans", content: `${"z".repeat(300000)}\nthe harvest moon\n` });
    runtime.fs.write(".hidden/Secret.md", "harvest", 1);
    runtime.fs.write("Work/assets/Inside.md", "harvest", 1);
    const result = await runtime.call("search", { query: "HARVEST", limit: null }) as SearchResult;
    expect(result.hits.map((hit) => [hit.path, hit.line, hit.snippet])).toEqual([["Work/Plans.md", 2, "the harvest moon"]]);
    await expect(runtime.call("search", { query: "x", limit: -1 })).rejects.toThrow("search takes { query, limit }");
  });
});
