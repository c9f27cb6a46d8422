import { describe, expect, it } from "vitest";
import { translate } from "../../shared/i18n/translate.ts";
import {
  acceleratorFor, actionItems, isMenuItemEnabled, menuTree, type MenuNode, type TreeContext,
} from "../../main/app-menu/menu-table.ts";

const context = (os: TreeContext["os"], header: TreeContext["header"] = null): TreeContext => ({
  os,
  t: (key) => translate("en", key),
  version: "0.7.0",
  enabled: () => true,
  checked: () => false,
  header,
});

/** One line per node: "Title >" for a submenu, "---" for a separator, else "id|text|accelerator". */
function lines(nodes: readonly MenuNode[], depth = 0): string[] {
  return nodes.flatMap((node) => {
    const pad = "  ".repeat(depth);
    switch (node.kind) {
      case "separator": return [`${pad}---`];
      case "submenu": return [`${pad}${node.text} >${node.role ? ` (${node.role})` : ""}`, ...lines(node.items, depth + 1)];
      case "standard": return [`${pad}[${node.standard}]|${node.text}`];
      default: return [`${pad}${node.id}|${node.text}|${node.accelerator ?? ""}`];
    }
  });
}

const LINUX_TREE = `
Quillmere >
  [About]|About Quillmere
  ---
  settings.toggle|Settings…|CmdOrCtrl+Comma
  ---
  app.quit|Quit Quillmere|CmdOrCtrl+KeyQ
File >
  note.new|New Note|CmdOrCtrl+KeyN
  capture.show|Quick Capture|
  ---
  note.pin|Pin Note|
  ---
  note.export|Export…|CmdOrCtrl+KeyE
  library.exportAll|Export All…|
  ---
  [CloseWindow]|Close Window
Edit >
  edit.undo:text|Undo|CmdOrCtrl+KeyZ
  edit.redo:text|Redo|CmdOrCtrl+Shift+KeyZ
  ---
  [Cut]|Cut
  [Copy]|Copy
  note.copyRich|Copy as Rich Text|CmdOrCtrl+Shift+KeyC
  note.copyWeChat|Copy for WeChat|
  [Paste]|Paste
  [SelectAll]|Select All
  ---
  fragment.insert|Insert Capture at Caret|
  ---
  find.open|Find…|CmdOrCtrl+KeyF
  find.next|Find Next|CmdOrCtrl+KeyG
  find.prev|Find Previous|CmdOrCtrl+Shift+KeyG
View >
  sidebar.toggle|Sidebar|CmdOrCtrl+Shift+KeyL
  panel.toggle|Captures|
  view.typewriter|Typewriter Mode|
  ---
  zoom.in|${translate("en", "zoom.menuIn")}|CmdOrCtrl+NumpadAdd
  zoom.out|${translate("en", "zoom.menuOut")}|CmdOrCtrl+Minus
  zoom.reset|${translate("en", "zoom.menuReset")}|CmdOrCtrl+Digit0
  ---
  palette.toggle|Search…|CmdOrCtrl+KeyK
  ---
  [Fullscreen]|Enter Full Screen
${translate("en", "format.menu")} >
  format.body|${translate("en", "format.body")}|CmdOrCtrl+Alt+Digit0
  format.h1|${translate("en", "format.h1")}|CmdOrCtrl+Alt+Digit1
  format.h2|${translate("en", "format.h2")}|CmdOrCtrl+Alt+Digit2
  format.h3|${translate("en", "format.h3")}|CmdOrCtrl+Alt+Digit3
  ---
  format.bold|${translate("en", "format.bold")}|CmdOrCtrl+KeyB
  format.italic|${translate("en", "format.italic")}|CmdOrCtrl+KeyI
  format.underline|${translate("en", "format.underline")}|CmdOrCtrl+KeyU
  format.strike|${translate("en", "format.strike")}|CmdOrCtrl+Shift+KeyS
  format.code|${translate("en", "format.menuCode")}|
  format.link|${translate("en", "format.menuLink")}|
  ---
  format.task|${translate("en", "format.menuTask")}|CmdOrCtrl+Shift+Digit9
  format.bulleted|${translate("en", "format.menuBulleted")}|CmdOrCtrl+Shift+Digit8
  format.numbered|${translate("en", "format.menuNumbered")}|CmdOrCtrl+Shift+Digit7
  format.quote|${translate("en", "format.quote")}|CmdOrCtrl+Shift+KeyB
  format.codeBlock|${translate("en", "format.menuCodeBlock")}|CmdOrCtrl+Alt+KeyC
  format.divider|${translate("en", "format.divider")}|
  ---
  ${translate("en", "format.menuTable")} >
    format.table|${translate("en", "format.menuInsertTable")}|
    ---
    table.rowAbove|${translate("en", "table.menuRowAbove")}|
    table.rowBelow|${translate("en", "table.menuRowBelow")}|
    table.colLeft|${translate("en", "table.menuColLeft")}|
    table.colRight|${translate("en", "table.menuColRight")}|
    ---
    table.alignLeft|${translate("en", "table.menuAlignLeft")}|
    table.alignCenter|${translate("en", "table.menuAlignCenter")}|
    table.alignRight|${translate("en", "table.menuAlignRight")}|
    ---
    table.headerRow|Set as Header Row|
    table.headerCol|${translate("en", "table.menuHeaderColSet")}|
    ---
    table.deleteRow|${translate("en", "table.menuDeleteRow")}|
    table.deleteCol|${translate("en", "table.menuDeleteCol")}|
    table.delete|${translate("en", "table.menuDelete")}|
  format.image|${translate("en", "format.menuImage")}|
  ---
  note.target|Word Target…|
  note.tidy|Tidy Spacing|
Window > (window)
  [Minimize]|Minimize
  [Maximize]|Zoom
Help > (help)
  help.notices|Third-Party Notices|`.trim().split("\n");

describe("application menu tree", () => {
  it("off macOS: the table without the macOS-only items and the separators they strand", () => {
    expect(lines(menuTree(context("linux")))).toEqual(LINUX_TREE);
  });

  it("on macOS: every standard item stays, the first submenu still carries the product name", () => {
    const tree = menuTree(context("mac"));
    const text = lines(tree);
    for (const standard of ["Services", "Hide", "HideOthers", "ShowAll", "BringAllToFront"]) {
      expect(text.some((line) => line.includes(`[${standard}]`))).toBe(true);
    }
    expect(text[0]).toBe("Quillmere >");
    const about = (tree[0] as Extract<MenuNode, { kind: "submenu" }>).items[0];
    expect(about).toMatchObject({ standard: "About", about: { name: "Quillmere", version: "0.7.0", credits: "A Markdown writing app for everyone" } });
  });

  it("a toggle item reads its on-label while the table under the caret has that header; check items carry their mark", () => {
    const tree = menuTree({ ...context("linux", { row: true, col: false }), checked: () => true });
    const items = actionItems(tree);
    expect(items.find((item) => item.id === "table.headerRow")?.text).toBe("Unset Header Row");
    expect(items.find((item) => item.id === "table.headerCol")?.text).toBe(translate("en", "table.menuHeaderColSet"));
    expect(items.find((item) => item.id === "view.typewriter")?.checked).toBe(true);
    expect(items.filter((item) => "checked" in item).map((item) => item.id)).toEqual(["view.typewriter"]);
    // Undo and Redo are always enabled and not tracked.
    expect(items.some((item) => item.id.endsWith(":text"))).toBe(false);
  });
});

describe("accelerators and enabled states", () => {
  it.each([
    ["sidebar.toggle", undefined, "CmdOrCtrl+Shift+KeyL"],
    ["zoom.in", undefined, "CmdOrCtrl+NumpadAdd"],
    ["app.quit", "CmdOrCtrl+KeyQ", "CmdOrCtrl+KeyQ"],
    ["settings.close", undefined, null],
    ["note.pin", undefined, null],
  ])("%s", (action, extra, expected) => {
    expect(acceleratorFor(action, extra)).toBe(expected);
  });

  it.each([
    ["format.bold", true, "note", true],
    ["format.bold", true, "settings", false],
    ["table.headerRow", true, "settings", false],
    ["note.tidy", true, "settings", false],
    ["find.next", true, "settings", false],
    ["note.new", true, "settings", true],
    ["zoom.in", true, "settings", true],
    ["note.pin", false, "note", false],
  ] as const)("%s with a handler %s in the %s view → %s", (action, has, view, expected) => {
    expect(isMenuItemEnabled(action, has, view)).toBe(expected);
  });
});
