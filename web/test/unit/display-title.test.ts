// The titles the sidebar shows come from one cache of parsed headings.
import { describe, expect, it, vi } from "vitest";
import type { NoteEntry } from "../../shared/backend/records.ts";

const parses = vi.hoisted(() => ({ count: 0 }));
vi.mock("../../shared/markdown/index.ts", async (importOriginal) => {
  const original = await importOriginal<typeof import("../../shared/markdown/index.ts")>();
  return {
    ...original,
    markdownTitleText: (text: string) => {
      parses.count += 1;
      return original.markdownTitleText(text);
    },
  };
});

const { noteDisplayTitle } = await import("../../main/library/display-title.ts");

const listing = (count: number): NoteEntry[] => Array.from({ length: count }, (_, at) => ({
  path: `A/n${at}.md`, dir: "A", name: `n${at}.md`, title: `n${at}`, heading: `# *Plan* ${at}\n`, snippet: "", mtime: 0, size: 1,
}));

describe("the title cache", () => {
  it("parses each heading of a large library once, across listings of new entries", () => {
    const first = listing(12_000);
    expect(first.map((note) => noteDisplayTitle(note, "en"))).toContain("Plan 11999");
    expect(parses.count).toBe(12_000);
    const next = listing(12_000);
    expect(next.map((note) => noteDisplayTitle(note, "en"))).toEqual(first.map((note) => noteDisplayTitle(note, "en")));
    expect(parses.count).toBe(12_000);
  });
});
