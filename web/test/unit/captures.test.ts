// The Captures column's rules: which notes are cards and in which order, time
// labels, automatic names after an edit, the edit's save against a changed file,
// and every text of the card and the panel in both languages.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NoteEntry, SaveResult } from "../../shared/backend/records.ts";
import { translateFor, type MessageKey } from "../../shared/i18n/translate.ts";
import { saveCaptureEdit, type CaptureEditEnv } from "../../main/captures/capture-edit.ts";
import { captureList, captureTimeLabel, nextCaptureStem } from "../../main/captures/capture-rules.ts";

const note = (path: string, mtime: number): NoteEntry => {
  const slash = path.lastIndexOf("/");
  const name = path.slice(slash + 1);
  return { path, dir: slash < 0 ? "" : path.slice(0, slash), name, title: name.slice(0, -3), heading: "", snippet: "", mtime, size: 1 };
};

describe("captureList", () => {
  it("keeps the notes directly in Inbox, newest first, equal times by code point, without the open note", () => {
    const notes = [
      note("Inbox/b.md", 5), note("Inbox/a.md", 5), note("Inbox/old.md", 1), note("Inbox/Sub/deep.md", 9),
      note("Inbox.md", 9), note("Other/x.md", 9), note("Inbox/open.md", 8), note("Inbox/\u{1F600}.md", 5),
      note("Inbox/\uFF5E.md", 5),
    ];
    expect(captureList(notes, "Inbox/open.md").map((entry) => entry.path))
      .toEqual(["Inbox/a.md", "Inbox/b.md", "Inbox/\uFF5E.md", "Inbox/\u{1F600}.md", "Inbox/old.md"]);
  });
});

describe("captureTimeLabel", () => {
  const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();
  const now = at(2026, 12, 12, 15, 30);
  it.each<[string, number, "en" | "zh-Hans", string]>([
    ["today", at(2026, 12, 12, 9, 5), "en", "09:05"],
    ["just after midnight", at(2026, 12, 12, 0, 0), "en", "00:00"],
    ["in the future", at(2027, 1, 3, 7, 45), "en", "07:45"],
    ["yesterday, late", at(2026, 12, 11, 23, 59), "en", "Yesterday"],
    ["yesterday, early", at(2026, 12, 11, 0, 0), "zh-Hans", "昨天"],
    ["two days ago", at(2026, 12, 10, 23, 59), "en", "12.10"],
    ["3 March", at(2026, 3, 3), "en", "03.03"],
    ["3 March of an earlier year", at(2024, 3, 3), "en", "2024.03.03"],
    ["the last day of last year", at(2025, 12, 31), "en", "2025.12.31"],
  ])("%s", (_case, mtime, locale, label) => {
    expect(captureTimeLabel(mtime, now, locale)).toBe(label);
  });

  it("counts yesterday by calendar day across the first of January", () => {
    expect(captureTimeLabel(at(2025, 12, 31, 8), at(2026, 1, 1, 1), "en")).toBe("Yesterday");
  });
});

describe("nextCaptureStem", () => {
  it.each<[string, string, string, string | null]>([
    ["Inbox/Buy milk.md", "Buy milk\n", "Buy oat milk\n", "Buy oat milk"],
    ["Inbox/Untitled 3.md", "\n", "Call the bank\n", "Call the bank"],
    ["Inbox/未命名.md", "x\n", "Call the bank\n", "Call the bank"],
    ["Inbox/Buy milk 2.md", "Buy milk\n", "Buy bread\n", "Buy bread"],
    ["Inbox/Buy milk 02.md", "Buy milk\n", "Buy bread\n", null],
    ["Inbox/Groceries.md", "Buy milk\n", "Buy bread\n", null],
    ["Inbox/Buy milk 2.md", "Buy milk\n", "Buy milk\nand eggs\n", null],
    ["Inbox/Plan for May.md", "## **Plan** for `May`\n", "Plan for June\n", "Plan for June"],
    ["Inbox/Untitled 2.md", "\n", "   \n", null],
  ])("%s: %j → %j", (path, before, after, stem) => {
    expect(nextCaptureStem(path, before, after, "en")).toBe(stem);
  });
});

describe("saveCaptureEdit", () => {
  let disk: { content: string; stamp: string };
  let saves: unknown[];
  let outcome: string[];
  const env = (save?: (args: { content: string; expectedStamp: string }) => SaveResult): CaptureEditEnv => ({
    backend: {
      noteRead: async () => ({ ...disk }),
      noteSave: async (args) => {
        saves.push(args);
        return save ? save(args) : { status: "ok", stamp: "2" };
      },
    },
    language: () => "en",
    rename: async (path, stem) => {
      outcome.push(`rename ${path} → ${stem}`);
    },
    reload: async () => {
      outcome.push("reload");
    },
    failed: () => outcome.push("toast"),
  });

  beforeEach(() => {
    disk = { content: "Buy milk\n", stamp: "1" };
    saves = [];
    outcome = [];
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it("saves against the stamp it read, then renames a name that followed the text", async () => {
    expect(await saveCaptureEdit(env(), "Inbox/Buy milk.md", "Buy milk\n", "Buy oat milk  \n\n")).toBe(true);
    expect(saves).toEqual([{ path: "Inbox/Buy milk.md", content: "Buy oat milk\n", expectedStamp: "1" }]);
    expect(outcome).toEqual(["rename Inbox/Buy milk.md → Buy oat milk"]);
  });

  it("reloads instead of renaming a note named by hand", async () => {
    disk.content = "Buy milk\n";
    expect(await saveCaptureEdit(env(), "Inbox/Groceries.md", "Buy milk\n", "Buy bread")).toBe(true);
    expect(outcome).toEqual(["reload"]);
  });

  it.each([
    ["an unchanged text", "Buy milk\n\n"],
    ["a blank text", "  \n "],
  ])("writes nothing for %s", async (_case, text) => {
    expect(await saveCaptureEdit(env(), "Inbox/Buy milk.md", "Buy milk\n", text)).toBe(true);
    expect(saves).toEqual([]);
    expect(outcome).toEqual([]);
  });

  it("never overwrites a note changed since the card read it: changed content, then a stamp conflict", async () => {
    disk.content = "Buy milk and honey\n";
    expect(await saveCaptureEdit(env(), "Inbox/Buy milk.md", "Buy milk\n", "Buy bread")).toBe(false);
    expect(saves).toEqual([]);
    expect(outcome).toEqual(["toast"]);

    disk.content = "Buy milk\n";
    outcome = [];
    const conflict = env(() => ({ status: "conflict", current: { content: "other\n", stamp: "9" } }));
    expect(await saveCaptureEdit(conflict, "Inbox/Buy milk.md", "Buy milk\n", "Buy bread")).toBe(false);
    expect(outcome).toEqual(["toast"]);
  });
});

describe("the capture texts", () => {
  const TEXTS: Array<[MessageKey, string, string]> = [
    ["capture.label", "New capture", "新速记"],
    ["capture.placeholder", "Write it down", "记下来"],
    ["capture.hintSave", "↵ Save capture", "↵ 存为速记"],
    ["capture.hintClose", "esc Close", "esc 关闭"],
    ["capture.hintClear", "esc Clear", "esc 清空"],
    ["capture.close", "Close", "关闭"],
    ["capture.saveFailed", "Couldn’t save", "无法保存"],
    ["capture.title", "Capture", "速记"],
    ["capture.add", "New capture", "新速记"],
    ["capture.edit", "Edit", "编辑"],
    ["capture.fieldAria", "Capture text", "速记内容"],
    ["capture.editFailed", "Couldn’t save the capture", "无法保存这条速记"],
    ["fragment.insert", "Insert at caret", "插入到光标处"],
    ["row.delete", "Delete", "删除"],
    ["list.yesterday", "Yesterday", "昨天"],
  ];
  it.each(TEXTS)("%s reads %j and %j on both systems", (key, english, chinese) => {
    for (const os of ["mac", "linux"] as const) {
      expect(translateFor(os, "en", key)).toBe(english);
      expect(translateFor(os, "zh-Hans", key)).toBe(chinese);
    }
  });

  it("names the primary modifier of the system in the expand hint", () => {
    expect(translateFor("mac", "en", "capture.hintExpand")).toBe("⌘↵ Save as note");
    expect(translateFor("mac", "zh-Hans", "capture.hintExpand")).toBe("⌘↵ 存为笔记");
    expect(translateFor("linux", "en", "capture.hintExpand")).toBe("Ctrl+↵ Save as note");
  });
});

describe("openCapturedNote", () => {
  it("opens the named note, leaving the settings view; a payload without a path changes nothing", async () => {
    const { openCapturedNote } = await import("../../main/shell/capture-open.ts");
    const { NavigationStore, openNote, openSettings, resetNavigation } = await import("../../main/ground/navigation.ts");
    resetNavigation();
    openNote("Note.md");
    openSettings();
    const before = NavigationStore.getState();
    for (const payload of [null, undefined, {}, { path: 5 }, { path: "" }, "Plan.md"]) openCapturedNote(payload);
    expect(NavigationStore.getState()).toBe(before);
    openCapturedNote({ path: "Plan.md" });
    expect(NavigationStore.getState()).toMatchObject({ view: "note", notePath: "Plan.md" });
  });
});
