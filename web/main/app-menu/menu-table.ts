// The application menu as one declarative table, and the rules that turn it
// into the tree the host draws: accelerators from the keymap, the items each
// desktop leaves out, and which items the settings view greys.
import type { MessageKey } from "../../shared/i18n/translate.ts";
import type { Os } from "../../shared/os.ts";
import type { Settings } from "../../shared/backend/records.ts";
import { KEYMAP, type KeymapEntry } from "../ground/keymap.ts";

export type Predefined =
  | "About" | "Services" | "Hide" | "HideOthers" | "ShowAll" | "CloseWindow" | "Cut" | "Copy" | "Paste" | "SelectAll"
  | "Fullscreen" | "Minimize" | "Maximize" | "BringAllToFront";

export type MenuEntry =
  | { separator: true }
  | { submenu: MessageKey; items: readonly MenuEntry[]; role?: "window" | "help" }
  | { predefined: Predefined; label: MessageKey }
  | {
    action: string;
    label: MessageKey;
    extraAccel?: string;
    check?: keyof Settings & "typewriter";
    toggle?: "row" | "col";
    onLabel?: MessageKey;
  }
  | { textEdit: "undo" | "redo"; action: string; label: MessageKey };

const SEP = { separator: true } as const;
const act = (action: string, label: MessageKey, extra: Partial<Extract<MenuEntry, { action: string }>> = {}) =>
  ({ action, label, ...extra });
const std = (predefined: Predefined, label: MessageKey) => ({ predefined, label });

export const APP_MENU: readonly MenuEntry[] = Object.freeze([
  {
    submenu: "menu.about",
    items: [
      std("About", "menu.about"), SEP, act("settings.toggle", "menu.settings"), SEP, std("Services", "menu.services"), SEP,
      std("Hide", "menu.hide"), std("HideOthers", "menu.hideOthers"), std("ShowAll", "menu.showAll"), SEP,
      act("app.quit", "menu.quit", { extraAccel: "CmdOrCtrl+KeyQ" }),
    ],
  },
  {
    submenu: "menu.file",
    items: [
      act("note.new", "menu.newNote"), act("capture.show", "menu.quickCapture"), SEP, act("note.pin", "menu.pin"), SEP,
      act("note.export", "menu.export"), act("library.exportAll", "menu.exportAll"), SEP, std("CloseWindow", "menu.closeWindow"),
    ],
  },
  {
    submenu: "menu.edit",
    items: [
      { textEdit: "undo", action: "edit.undo", label: "menu.undo" }, { textEdit: "redo", action: "edit.redo", label: "menu.redo" }, SEP,
      std("Cut", "menu.cut"), std("Copy", "menu.copy"), act("note.copyRich", "menu.copyRich"),
      act("note.copyWeChat", "menu.copyWeChat"), std("Paste", "menu.paste"), std("SelectAll", "menu.selectAll"), SEP,
      act("fragment.insert", "menu.insertCapture"), SEP,
      act("find.open", "menu.find"), act("find.next", "menu.findNext"), act("find.prev", "menu.findPrev"),
    ],
  },
  {
    submenu: "menu.view",
    items: [
      act("sidebar.toggle", "menu.sidebar"), act("panel.toggle", "menu.capture"),
      act("view.typewriter", "menu.typewriter", { check: "typewriter" }), SEP,
      act("zoom.in", "zoom.menuIn"), act("zoom.out", "zoom.menuOut"), act("zoom.reset", "zoom.menuReset"), SEP,
      act("palette.toggle", "menu.search"), SEP, std("Fullscreen", "menu.fullscreen"),
    ],
  },
  {
    submenu: "format.menu",
    items: [
      act("format.body", "format.body"), act("format.h1", "format.h1"), act("format.h2", "format.h2"), act("format.h3", "format.h3"), SEP,
      act("format.bold", "format.bold"), act("format.italic", "format.italic"), act("format.underline", "format.underline"),
      act("format.strike", "format.strike"), act("format.code", "format.menuCode"), act("format.link", "format.menuLink"), SEP,
      act("format.task", "format.menuTask"), act("format.bulleted", "format.menuBulleted"),
      act("format.numbered", "format.menuNumbered"), act("format.quote", "format.quote"),
      act("format.codeBlock", "format.menuCodeBlock"), act("format.divider", "format.divider"), SEP,
      {
        submenu: "format.menuTable",
        items: [
          act("format.table", "format.menuInsertTable"), SEP,
          act("table.rowAbove", "table.menuRowAbove"), act("table.rowBelow", "table.menuRowBelow"),
          act("table.colLeft", "table.menuColLeft"), act("table.colRight", "table.menuColRight"), SEP,
          act("table.alignLeft", "table.menuAlignLeft"), act("table.alignCenter", "table.menuAlignCenter"),
          act("table.alignRight", "table.menuAlignRight"), SEP,
          act("table.headerRow", "table.menuHeaderRowSet", { onLabel: "table.menuHeaderRowUnset", toggle: "row" }),
          act("table.headerCol", "table.menuHeaderColSet", { onLabel: "table.menuHeaderColUnset", toggle: "col" }), SEP,
          act("table.deleteRow", "table.menuDeleteRow"), act("table.deleteCol", "table.menuDeleteCol"),
          act("table.delete", "table.menuDelete"),
        ],
      },
      act("format.image", "format.menuImage"), SEP, act("note.target", "menu.wordTarget"), act("note.tidy", "menu.tidy"),
    ],
  },
  { submenu: "menu.window", role: "window", items: [std("Minimize", "menu.minimize"), std("Maximize", "menu.zoom"), SEP, std("BringAllToFront", "menu.bringAllToFront")] },
  { submenu: "menu.help", role: "help", items: [act("help.notices", "menu.notices")] },
] as MenuEntry[]);

/** Items only macOS has; elsewhere they are left out with the separators they leave stranded. */
export const MAC_ONLY: ReadonlySet<Predefined> = new Set(["Services", "Hide", "HideOthers", "ShowAll", "BringAllToFront"]);

/** The items of the note page, greyed while the settings view is shown (their handlers go only after the page's fade). */
export function isNotePageAction(action: string): boolean {
  return /^(format|table|find)\./.test(action)
    || ["note.pin", "note.export", "note.copyRich", "note.copyWeChat", "fragment.insert", "note.target", "note.tidy"].includes(action);
}

export function isMenuItemEnabled(action: string, hasHandler: boolean, view: "note" | "settings"): boolean {
  return hasHandler && !(view === "settings" && isNotePageAction(action));
}

function accelOf(entry: KeymapEntry): string {
  return [entry.mod ? "CmdOrCtrl" : null, entry.shift ? "Shift" : null, entry.alt ? "Alt" : null, entry.code]
    .filter(Boolean).join("+");
}

/** The first keymap entry of the action with a modifier (never a bare Escape), else the item's own, else none. */
export function acceleratorFor(action: string, extraAccel?: string, keymap: readonly KeymapEntry[] = KEYMAP): string | null {
  const entry = keymap.find((candidate) => candidate.action === action && (candidate.mod || candidate.alt));
  return entry ? accelOf(entry) : extraAccel ?? null;
}

// ---------------------------------------------------------------------------
// The tree the host draws

export type MenuNode =
  | { kind: "separator" }
  | { kind: "submenu"; text: string; role?: "window" | "help"; items: MenuNode[] }
  | { kind: "standard"; standard: Predefined; text: string; about?: { name: string; version: string; credits: string } }
  | { kind: "action"; id: string; text: string; accelerator?: string; enabled: boolean; checked?: boolean };

export interface TreeContext {
  os: Os;
  t: (key: MessageKey) => string;
  version: string;
  enabled: (action: string) => boolean;
  checked: (key: "typewriter") => boolean;
  header: { row: boolean; col: boolean } | null;
}

export const PRODUCT_NAME = "Quillmere";

/** The text of a toggle item for the table under the caret. */
export function toggleText(entry: { label: MessageKey; onLabel?: MessageKey; toggle?: "row" | "col" }, header: TreeContext["header"]): MessageKey {
  return entry.toggle && entry.onLabel && header?.[entry.toggle] ? entry.onLabel : entry.label;
}

function dropStrandedSeparators(nodes: MenuNode[]): MenuNode[] {
  const kept: MenuNode[] = [];
  for (const node of nodes) {
    if (node.kind === "separator" && (kept.length === 0 || kept.at(-1)!.kind === "separator")) continue;
    kept.push(node);
  }
  while (kept.at(-1)?.kind === "separator") kept.pop();
  return kept;
}

function build(entries: readonly MenuEntry[], context: TreeContext, top: boolean): MenuNode[] {
  const nodes: MenuNode[] = [];
  entries.forEach((entry, index) => {
    if ("separator" in entry) {
      nodes.push({ kind: "separator" });
    } else if ("submenu" in entry) {
      // The first submenu is the application's own: its title is the product name.
      const text = top && index === 0 ? PRODUCT_NAME : context.t(entry.submenu);
      nodes.push({ kind: "submenu", text, ...(entry.role ? { role: entry.role } : {}), items: build(entry.items, context, false) });
    } else if ("predefined" in entry) {
      if (context.os !== "mac" && MAC_ONLY.has(entry.predefined)) return;
      const node: MenuNode = { kind: "standard", standard: entry.predefined, text: context.t(entry.label) };
      if (entry.predefined === "About") node.about = { name: PRODUCT_NAME, version: context.version, credits: context.t("settings.tagline") };
      nodes.push(node);
    } else if ("textEdit" in entry) {
      const accelerator = acceleratorFor(entry.action);
      nodes.push({ kind: "action", id: `${entry.action}:text`, text: context.t(entry.label), ...(accelerator ? { accelerator } : {}), enabled: true });
    } else {
      const accelerator = acceleratorFor(entry.action, entry.extraAccel);
      nodes.push({
        kind: "action",
        id: entry.action,
        text: context.t(toggleText(entry, context.header)),
        ...(accelerator ? { accelerator } : {}),
        enabled: context.enabled(entry.action),
        ...(entry.check ? { checked: context.checked(entry.check) } : {}),
      });
    }
  });
  return context.os === "mac" ? nodes : dropStrandedSeparators(nodes);
}

export function menuTree(context: TreeContext, table: readonly MenuEntry[] = APP_MENU): MenuNode[] {
  return build(table, context, true);
}

/** Every action item of a tree (not the text-editing ones), for the enabled-state updates. */
export function actionItems(nodes: readonly MenuNode[]): Extract<MenuNode, { kind: "action" }>[] {
  return nodes.flatMap((node) => node.kind === "submenu" ? actionItems(node.items) : node.kind === "action" && !node.id.endsWith(":text") ? [node] : []);
}
