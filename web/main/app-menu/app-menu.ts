// The application menu inside the application: built from the table in the
// current language, rebuilt on a language change, and kept current without a
// rebuild (enabled states at most 60 ms behind, check marks, toggle texts).
// A click comes back as one "quillmere://menu" event naming the item.
import { BRIDGE, bridgeWindow, subscribe, type QmHostMenu } from "../../shared/backend/bridge.ts";
import { LocaleStore, translate } from "../../shared/i18n/translate.ts";
import { OS } from "../../shared/os.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { currentEditor, liveEditor } from "../editor/current-editor.ts";
import { ActionRegistry, hasAction, runAction } from "../ground/actions.ts";
import { isTextTarget } from "../ground/keymap.ts";
import { NavigationStore } from "../ground/navigation.ts";
import { actionItems, APP_MENU, isMenuItemEnabled, menuTree, toggleText, type MenuEntry } from "./menu-table.ts";

export const MENU_EVENT = "quillmere://menu";
export const MENU_REFRESH_MS = 60;
export const FALLBACK_VERSION = "0.7.0";

interface LiveMenu {
  rid: number;
  /** Tracked action items and the enabled state last sent. */
  enabled: Map<string, boolean>;
}

type ToggleEntry = Extract<MenuEntry, { action: string }> & { toggle: "row" | "col" };

function toggleEntries(entries: readonly MenuEntry[]): ToggleEntry[] {
  return entries.flatMap((entry) => "items" in entry ? toggleEntries(entry.items) : "toggle" in entry && entry.toggle ? [entry as ToggleEntry] : []);
}

const TOGGLES = toggleEntries(APP_MENU);
const CHECKS = [{ id: "view.typewriter", key: "typewriter" as const }];

let hostMenu: QmHostMenu | null = BRIDGE?.menu ?? null;
let live: LiveMenu | null = null;
let chain: Promise<void> = Promise.resolve();
let timer: ReturnType<typeof setTimeout> | null = null;

const view = () => NavigationStore.getState().view;
const enabledNow = (action: string) => isMenuItemEnabled(action, hasAction(action), view());
const ignore = () => {};

/** Builds the menu once and installs it; builds run one after another, and a failed one leaves the previous menu. */
export function buildAppMenu(version: string): Promise<void> {
  const run = async () => {
    if (hostMenu === null) return;
    const locale = LocaleStore.getState().locale;
    const tree = menuTree({
      os: OS,
      t: (key) => translate(locale, key),
      version,
      enabled: enabledNow,
      checked: (key) => SettingsStore.getState().settings[key],
      header: currentEditor.getState().tableHeader,
    });
    const rid = await hostMenu.create(tree);
    // Installing releases the menu of the previous build.
    await hostMenu.install(rid);
    live = { rid, enabled: new Map(actionItems(tree).map((item) => [item.id, item.enabled])) };
    refreshMenuEnabled();
  };
  chain = chain.then(run).catch((error: unknown) => console.error("[menu] build failed", error));
  return chain;
}

export function refreshMenuEnabled(): void {
  if (timer !== null) return;
  timer = setTimeout(() => {
    timer = null;
    if (!live || hostMenu === null) return;
    const { rid, enabled } = live;
    for (const [id, sent] of enabled) {
      const now = enabledNow(id);
      if (now === sent) continue;
      enabled.set(id, now);
      hostMenu.setEnabled(rid, id, now).catch(ignore);
    }
  }, MENU_REFRESH_MS);
}

/** Undo and Redo act on the field or editor that has the focus, else run the page's action. */
function runTextEdit(kind: "undo" | "redo", action: string): void {
  const active = document.activeElement;
  if (!isTextTarget(active)) {
    runAction(action, "menu");
    return;
  }
  const editor = liveEditor();
  if (editor && active instanceof Node && editor.view.dom.contains(active)) {
    // The editor keeps its own history, which execCommand would not reach.
    const commands = editor.commands as unknown as Record<string, (() => boolean) | undefined>;
    commands[kind]?.();
    return;
  }
  document.execCommand(kind);
}

export function runMenuItem(payload: unknown): void {
  const id = (payload as { id?: unknown } | null | undefined)?.id;
  if (typeof id !== "string") return;
  if (id === "edit.undo:text" || id === "edit.redo:text") {
    runTextEdit(id === "edit.undo:text" ? "undo" : "redo", id.slice(0, -":text".length));
    return;
  }
  runAction(id, "menu");
}

/** Builds the menu and keeps it current; answers the remover. Nothing in a browser. */
export function installAppMenu(given: QmHostMenu | null = BRIDGE?.menu ?? null): () => void {
  if (given === null) return () => {};
  hostMenu = given;
  let version = FALLBACK_VERSION;
  const ready = bridgeWindow.appVersion().then((answer) => {
    if (typeof answer === "string" && answer !== "") version = answer;
  }, ignore).then(() => buildAppMenu(version));

  const removers = [
    subscribe(BRIDGE, MENU_EVENT, runMenuItem),
    LocaleStore.subscribe((state, previous) => {
      if (state.locale !== previous.locale) void ready.then(() => buildAppMenu(version));
    }),
    NavigationStore.subscribe((state, previous) => {
      if (state.view !== previous.view || (state.notePath === null) !== (previous.notePath === null)) refreshMenuEnabled();
    }),
    ActionRegistry.subscribe(refreshMenuEnabled),
    SettingsStore.subscribe((state, previous) => {
      if (!live || hostMenu === null) return;
      for (const { id, key } of CHECKS) {
        if (state.settings[key] !== previous.settings[key]) hostMenu.setChecked(live.rid, id, state.settings[key]).catch(ignore);
      }
    }),
    currentEditor.subscribe((state, previous) => {
      if (!live || hostMenu === null) return;
      const before = previous.tableHeader;
      const after = state.tableHeader;
      const locale = LocaleStore.getState().locale;
      for (const entry of TOGGLES) {
        const was = toggleText(entry, before);
        const now = toggleText(entry, after);
        if (was !== now) hostMenu.setText(live.rid, entry.action, translate(locale, now)).catch(ignore);
      }
    }),
  ];
  document.addEventListener("focusin", refreshMenuEnabled);
  document.addEventListener("focusout", refreshMenuEnabled);
  return () => {
    for (const remove of removers) remove();
    document.removeEventListener("focusin", refreshMenuEnabled);
    document.removeEventListener("focusout", refreshMenuEnabled);
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}
