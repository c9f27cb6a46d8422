// The simulated libraries a page can start from (address parameter `fixture`).
import type { MockState } from "./mem-fs.ts";

export const MOCK_ROOT = "/Users/you/Library/Application Support/app.quillmere.desktop/Library";

export type FixtureName = "empty" | "demo" | "busy";

const MINUTE = 60 * 1000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// A 2 × 2 PNG, kept as a byte string like every simulated picture.
const SCREENSHOT_PNG = atobBytes(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGNYUi0ERAwQCgAjsgTFN2kJigAAAABJRU5ErkJggg==",
);

function atobBytes(base64: string): string {
  return typeof atob === "function" ? atob(base64) : Buffer.from(base64, "base64").toString("latin1");
}

function demoFiles(now: number): Record<string, { content: string; mtime: number }> {
  const at = (ago: number) => now - ago;
  return {
    "Inbox/散步时的念头.md": {
      content: "散步时想到：好的工具应该让人忘记它的存在，只留下要写的东西。\n",
      mtime: at(12 * MINUTE),
    },
    "Inbox/A quotation.md": {
      content: "> Perfection is reached not when there is nothing left to add, but when there is nothing left to take away.\n",
      mtime: at(2 * HOUR),
    },
    "Inbox/Books to read.md": {
      content: "Books to read\n\n- The Old Man and the Sea\n- 城南旧事\n",
      mtime: at(26 * HOUR),
    },
    "Inbox/Title idea.md": {
      content: "Less, but better: a title for the launch essay",
      mtime: at(3 * DAY),
    },
    "写作/少即是多.md": {
      content: [
        "# 少即是多",
        "",
        "写作的时候，删掉的句子往往比留下的更重要。每删去一个多余的词，剩下的词就更清楚一点。",
        "",
        "## 为什么要删减",
        "",
        "读者的注意力有限。把篇幅留给真正重要的事，文章才有力量。",
        "",
      ].join("\n"),
      mtime: at(40 * MINUTE),
    },
    "写作/草稿/周末随笔.md": {
      content: "# 周末随笔\n\n早上在窗边喝茶，看楼下的银杏一点点变黄。\n",
      mtime: at(5 * HOUR),
    },
    "写作/草稿/关于纸张.md": {
      content: "---\ntags: [paper, draft]\n---\n# 关于纸张\n\n纸的质感会改变写字的节奏。\n",
      mtime: at(2 * DAY),
    },
    "Projects/Quillmere/Launch notes.md": {
      content: [
        "# Launch notes",
        "",
        "1. Finish the onboarding copy",
        "2. Record the capture demo",
        "3. Send the build to testers",
        "",
        "![The main window](assets/screenshot.png)",
        "",
        "| Task | Owner | Done |",
        "| --- | --- | :---: |",
        "| Copy | Writing | yes |",
        "| Demo | Design | no |",
        "",
      ].join("\n"),
      mtime: at(3 * HOUR),
    },
    "Projects/Quillmere/assets/screenshot.png": { content: SCREENSHOT_PNG, mtime: at(3 * HOUR) },
    "Projects/Reading list.md": {
      content: "# Reading list\n\n- [ ] A short history of paper\n- [x] Notes on typography\n",
      mtime: at(1 * DAY),
    },
    "Letter to future me.md": {
      content: "# Letter to future me\n\nI hope you still keep a notebook by the window.\n",
      mtime: at(10 * DAY),
    },
    ".quillmere/state.json": {
      content: `${JSON.stringify({
        pinned: ["写作/少即是多.md", "Projects/Quillmere/Launch notes.md"],
        targets: { "写作/少即是多.md": 1000 },
      }, null, 2)}\n`,
      mtime: at(40 * MINUTE),
    },
    ".DS_Store": { content: "\x00\x00\x00\x01Bud1", mtime: at(10 * DAY) },
  };
}

const BUSY_TITLES = [
  "早餐清单", "周末计划", "读书笔记：山海经", "雨天", "旅行准备", "会议纪要", "灵感 / 片段", "家务分工",
  "植物浇水", "电影清单", "年度目标", "咖啡的味道", "城市散步", "学做面包", "备忘：保险", "新年愿望",
  "Grocery list", "Weekend plan", "Reading notes: essays", "Rainy day", "Packing list", "Meeting notes",
  "Ideas / fragments", "Chores", "Watering plants", "Films to watch", "Goals for the year", "Coffee notes",
  "City walk", "Learning to bake", "Reminder: insurance", "New year wishes",
];
const BUSY_FOLDERS = ["", "日记", "Work"];

function busyFiles(now: number): Record<string, { content: string; mtime: number }> {
  const files = demoFiles(now);
  BUSY_TITLES.forEach((title, index) => {
    const stem = title.replace(/[:：/]/g, " ");
    const dir = BUSY_FOLDERS[index % BUSY_FOLDERS.length] as string;
    const path = dir === "" ? `${stem}.md` : `${dir}/${stem}.md`;
    const line = index < 16 ? "今天记下的一点想法。" : "A few words written down today.";
    files[path] = { content: `# ${title}\n\n${line}\n`, mtime: now - (index + 1) * 7 * HOUR };
  });
  for (let day = 1; day <= 16; day += 1) {
    const name = `2026-10-${String(day).padStart(2, "0")}`;
    files[`日记/${name}.md`] = { content: `# ${name}\n\n天气晴。\n`, mtime: now - (57 - day) * DAY };
  }
  return files;
}

export function buildFixture(name: FixtureName, now = Date.now()): MockState {
  if (name === "empty") {
    return { v: 1, root: MOCK_ROOT, rootExists: false, files: {}, dirs: [], settingsRaw: null };
  }
  return {
    v: 1,
    root: MOCK_ROOT,
    rootExists: true,
    files: name === "busy" ? busyFiles(now) : demoFiles(now),
    dirs: ["写作/草稿", "Projects/Quillmere/assets"],
    settingsRaw: null,
  };
}

export function fixtureName(value: string | null): FixtureName | null {
  if (value === null) return null;
  return value === "empty" || value === "busy" ? value : "demo";
}
