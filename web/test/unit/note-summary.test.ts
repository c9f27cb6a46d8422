// The sidebar's live titles and snippets must match the native listing: both
// sides read tests/cases/note-summary.json.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { isInboxNote, liveDisplayTitle, noteDisplayTitle } from "../../main/library/display-title.ts";
import { noteHeading, noteSnippet } from "../../shared/notes/note-text.ts";

interface SummaryCase {
  name: string;
  content: string;
  heading: string;
  snippet: string;
}

const { cases } = JSON.parse(
  readFileSync(new URL("../../../tests/cases/note-summary.json", import.meta.url), "utf8"),
) as { cases: SummaryCase[] };

describe("note summary (shared with the native listing)", () => {
  it.each(cases.map((entry) => [entry.name, entry] as const))("%s", (_name, entry) => {
    expect({ heading: noteHeading(entry.content), snippet: noteSnippet(entry.content) })
      .toEqual({ heading: entry.heading, snippet: entry.snippet });
  });
});

describe("display titles", () => {
  const entry = (path: string, heading: string, title = "stored title") => ({ path, heading, title });

  it.each<[string, ReturnType<typeof entry>, "en" | "zh-Hans", string]>([
    ["the heading as the editor shows it", entry("a.md", "# **Plan** for `May`"), "en", "Plan for May"],
    ["a setext heading", entry("a.md", "Two\nlines\n==="), "en", "Two lines"],
    ["no heading", entry("a.md", ""), "en", "Untitled"],
    ["no heading in Chinese", entry("a.md", "#   "), "zh-Hans", "未命名"],
    ["Inbox notes show their stored title", entry("Inbox/x.md", "# Heading"), "en", "stored title"],
    ["in any letter case", entry("INBOX/x.md", "# Heading"), "en", "stored title"],
    ["but a note named Inbox is not inside it", entry("Inbox.md", "# Heading"), "en", "Heading"],
    ["nor is Work/Inbox", entry("Work/Inbox/x.md", "# Heading"), "en", "Heading"],
  ])("%s", (_name, note, locale, title) => {
    expect(noteDisplayTitle(note, locale)).toBe(title);
  });

  it("shows the open note's title line as typed, except for Inbox notes", () => {
    const owner = {};
    const live = { owner, path: () => "a.md", title: "  Typed now " };
    expect(liveDisplayTitle(entry("a.md", "# Stored"), "en", live)).toBe("Typed now");
    expect(liveDisplayTitle(entry("b.md", "# Other"), "en", live)).toBe("Other");
    expect(liveDisplayTitle(entry("a.md", "# Stored"), "zh-Hans", { ...live, title: " " })).toBe("未命名");
    const inbox = { owner, path: () => "Inbox/c.md", title: "Typed" };
    expect(liveDisplayTitle(entry("Inbox/c.md", "# Stored"), "en", inbox)).toBe("stored title");
    expect(isInboxNote("inbox")).toBe(false);
  });
});
