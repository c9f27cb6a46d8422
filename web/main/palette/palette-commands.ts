// The palette's commands, in table order; a command is listed only while its
// action has a handler (and, for note commands, while a note is shown).
import type { Backend } from "../../shared/backend/backend.ts";
import type { Settings } from "../../shared/backend/records.ts";
import type { MessageKey } from "../../shared/i18n/en.ts";
import { hotkeyLabel } from "../../shared/settings/hotkey.ts";
import { updateSettings } from "../../shared/settings/store.ts";
import { runAction } from "../ground/actions.ts";
import { shortcutLabel } from "../ground/keymap.ts";
import type { PaletteCommand } from "./palette-list.ts";

export interface CommandContext {
  translate: (key: MessageKey) => string;
  settings: Settings;
  /** The stored capture shortcut is not registered: it is not offered. */
  hotkeyInactive: boolean;
  noteView: boolean;
  hasNote: boolean;
  hasAction: (name: string) => boolean;
  backend: () => Promise<Pick<Backend, "settingsSet">>;
}

type Listed = "always" | "noteView" | "withNote";

interface Row {
  id: string;
  label: MessageKey;
  action: string | null;
  keys: "action" | "none" | "capture";
  listed: Listed;
  run?: (context: CommandContext) => void;
  tag?: (settings: Settings) => MessageKey | undefined;
}

const theme = (value: Settings["theme"]): Pick<Row, "run" | "tag"> => ({
  run: (context) => void context.backend().then((backend) => updateSettings(backend, { theme: value })),
  tag: (settings) => (settings.theme === value ? "palette.current" : undefined),
});

const ROWS: readonly Row[] = [
  { id: "new", label: "palette.newNote", action: "note.new", keys: "action", listed: "always" },
  { id: "sidebar", label: "palette.sidebar", action: "sidebar.toggle", keys: "action", listed: "always" },
  { id: "capture-column", label: "palette.capture", action: "panel.toggle", keys: "action", listed: "always" },
  { id: "capture", label: "palette.quickCapture", action: "capture.show", keys: "capture", listed: "always" },
  { id: "theme-system", label: "palette.themeSystem", action: null, keys: "none", listed: "always", ...theme("system") },
  { id: "theme-light", label: "palette.themeLight", action: null, keys: "none", listed: "always", ...theme("light") },
  { id: "theme-dark", label: "palette.themeDark", action: null, keys: "none", listed: "always", ...theme("dark") },
  { id: "settings", label: "palette.settings", action: "settings.open", keys: "action", listed: "always" },
  { id: "copy-rich", label: "palette.copyRich", action: "note.copyRich", keys: "action", listed: "noteView" },
  { id: "copy-wechat", label: "palette.copyWeChat", action: "note.copyWeChat", keys: "none", listed: "noteView" },
  { id: "export", label: "palette.export", action: "note.export", keys: "action", listed: "noteView" },
  { id: "underline", label: "format.underline", action: "format.underline", keys: "action", listed: "noteView" },
  {
    id: "typewriter", label: "palette.typewriter", action: "view.typewriter", keys: "none", listed: "always",
    tag: (settings) => (settings.typewriter ? "settings.on" : undefined),
  },
  { id: "zoom-in", label: "palette.zoomIn", action: "zoom.in", keys: "action", listed: "always" },
  { id: "zoom-out", label: "palette.zoomOut", action: "zoom.out", keys: "action", listed: "always" },
  { id: "zoom-reset", label: "palette.zoomReset", action: "zoom.reset", keys: "action", listed: "always" },
  { id: "word-target", label: "palette.wordTarget", action: "note.target", keys: "none", listed: "withNote" },
  { id: "tidy", label: "palette.tidy", action: "note.tidy", keys: "none", listed: "noteView" },
];

// The settings shortcut opens with the toggle's keys.
const KEYS_OF: Record<string, string> = { "settings.open": "settings.toggle" };

export function paletteCommands(context: CommandContext): PaletteCommand[] {
  const commands: PaletteCommand[] = [];
  for (const row of ROWS) {
    if (row.listed === "noteView" && !context.noteView) continue;
    if (row.listed === "withNote" && !(context.noteView && context.hasNote)) continue;
    if (row.action !== null && !context.hasAction(row.action)) continue;
    const keys = row.keys === "action" ? shortcutLabel(KEYS_OF[row.action ?? ""] ?? row.action ?? "")
      : row.keys === "capture" && !context.hotkeyInactive ? hotkeyLabel(context.settings.captureHotkey) : null;
    const action = row.action;
    commands.push({
      id: row.id,
      label: context.translate(row.label),
      keys,
      run: row.run ? () => row.run!(context) : () => void runAction(action as string, "ui"),
      tag: row.tag?.(context.settings),
    });
  }
  return commands;
}
