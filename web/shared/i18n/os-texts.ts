// Texts that name macOS or Finder, worded for the other desktops. The two main
// tables keep the macOS wording; translate() prefers these off macOS.
import type { MessageKey } from "./en.ts";

export type Locale = "en" | "zh-Hans";

export const LINUX_TEXTS: Record<Locale, Partial<Record<MessageKey, string>>> = {
  en: {
    "hotkey.reserved": "Used by the system",
    "toast.showInFinder": "Show in Files",
    "note.revealFailed": "Couldn’t show it in Files",
    "capture.hintExpand": "Ctrl+↵ Save as note",
  },
  "zh-Hans": {
    "hotkey.reserved": "已被系统占用",
    "toast.showInFinder": "在文件管理器中显示",
    "note.revealFailed": "无法在文件管理器中显示",
    "capture.hintExpand": "Ctrl+↵ 存为笔记",
  },
};
