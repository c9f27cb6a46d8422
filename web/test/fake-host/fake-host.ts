// The fake host for page tests (never part of the built pages).
// Injected before any page script, it defines the host's marker as the host's
// start-up script does, answers the 26 workspace commands with the simulated
// workspace's rules, records every call of the page interface, answers null to
// everything else unless a test scripts an answer, and emits events on request.
import commandList from "../../../tests/cases/commands.json";
import type { CloseRequest, QmBridge, BridgeEvent } from "../../shared/backend/bridge.ts";
import { MockRuntime } from "../../shared/mock/runtime.ts";

type Recorded = { kind: "invoke" | "window"; name: string; payload?: unknown };
type Answer = (payload: unknown) => unknown;

const runtime = new MockRuntime({ search: location.search });
// A library without a settings file starts with the settings a test seeded (by default: onboarded, so no
// tour). Seeded at the first command, after every init script of the test has put its library in place.
let settingsSeeded = false;
function seedSettings(): void {
  if (settingsSeeded) return;
  settingsSeeded = true;
  const raw = (window as { __qmFakeSettings?: string | null }).__qmFakeSettings;
  if (typeof raw === "string" && runtime.fs.settingsRaw === null) runtime.fs.writeSettings(raw);
}
const calls: Recorded[] = [];
const scripted = new Map<string, Answer>();
const listeners = new Map<string, Set<(event: BridgeEvent) => void>>();
const closeHandlers = new Set<(request: CloseRequest) => void>();
// Wire name → workspace method, from the one command list.
const workspace = new Map<string, string>(
  commandList.commands.flatMap((entry) =>
    entry.feature === "workspace" && entry.method ? [[entry.command, entry.method] as [string, string]] : []),
);

function emit(event: string, payload: unknown): void {
  for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
}

function windowCall<T>(name: string, payload: unknown, value: T): Promise<T> {
  calls.push({ kind: "window", name, payload });
  const answer = scripted.get(`window:${name}`);
  return answer ? Promise.resolve().then(() => answer(payload) as T) : Promise.resolve(value);
}

// The application menu as the host keeps it: trees by id, one installed, items changed in place.
type FakeMenuNode = { kind: string; id?: string; text?: string; enabled?: boolean; checked?: boolean; items?: FakeMenuNode[] };
const menus = new Map<number, FakeMenuNode[]>();
let nextMenu = 1;
let installedMenu: number | null = null;

function findItem(nodes: FakeMenuNode[], id: string): FakeMenuNode | null {
  for (const node of nodes) {
    if (node.id === id) return node;
    const inner = node.items ? findItem(node.items, id) : null;
    if (inner) return inner;
  }
  return null;
}

function menuCall<T>(name: string, payload: unknown, act: () => T): Promise<T> {
  calls.push({ kind: "window", name, payload });
  const answer = scripted.get(`window:${name}`);
  if (answer) return Promise.resolve().then(() => answer(payload) as T);
  try {
    return Promise.resolve(act());
  } catch (error) {
    return Promise.reject(String(error));
  }
}

function changeItem(name: string, rid: number, id: string, change: (item: FakeMenuNode) => void): Promise<void> {
  return menuCall(name, { rid, id }, () => {
    const item = findItem(menus.get(rid) ?? [], id);
    if (!item) throw new Error(`${name}: no item ${id}`);
    change(item);
  });
}

const menu = Object.freeze({
  create: (items: unknown[]) => menuCall("menu:new", { items }, () => {
    const rid = nextMenu++;
    menus.set(rid, structuredClone(items) as FakeMenuNode[]);
    return rid;
  }),
  install: (rid: number) => menuCall("menu:set_as_app_menu", { rid }, () => {
    if (!menus.has(rid)) throw new Error(`no menu ${rid}`);
    if (installedMenu !== null && installedMenu !== rid) menus.delete(installedMenu);
    installedMenu = rid;
  }),
  setEnabled: (rid: number, id: string, enabled: boolean) => changeItem("menu:set_enabled", rid, id, (item) => (item.enabled = enabled)),
  setChecked: (rid: number, id: string, checked: boolean) => changeItem("menu:set_checked", rid, id, (item) => (item.checked = checked)),
  setText: (rid: number, id: string, text: string) => changeItem("menu:set_text", rid, id, (item) => (item.text = text)),
  close: (rid: number) => menuCall("resources:close", { rid }, () => {
    menus.delete(rid);
  }),
});

const bridge: QmBridge = Object.freeze({
  label: "main",
  invoke(name: string, payload?: unknown): Promise<unknown> {
    calls.push(arguments.length > 1 ? { kind: "invoke", name, payload } : { kind: "invoke", name });
    const answer = scripted.get(name);
    if (answer) return Promise.resolve().then(() => answer(payload));
    const method = workspace.get(name);
    if (method) {
      seedSettings();
      const args = (payload as { args?: unknown } | undefined)?.args;
      return runtime.call(method, args).catch((error: { code: string; message: string }) => {
        // The host rejects with the plain {code, message} object, not an Error.
        throw { code: error.code, message: error.message };
      });
    }
    return Promise.resolve(null);
  },
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<() => void> {
    calls.push({ kind: "window", name: "listen", payload: event });
    const set = listeners.get(event) ?? new Set();
    listeners.set(event, set);
    set.add(handler);
    return Promise.resolve(() => {
      set.delete(handler);
    });
  },
  onCloseRequested(handler: (request: CloseRequest) => void): Promise<() => void> {
    calls.push({ kind: "window", name: "onCloseRequested" });
    closeHandlers.add(handler);
    return Promise.resolve(() => {
      closeHandlers.delete(handler);
    });
  },
  hide: () => windowCall("hide", undefined, undefined),
  startDragging: () => windowCall("startDragging", undefined, undefined),
  setTheme: (theme: "light" | "dark" | null) => windowCall("setTheme", theme, undefined),
  appVersion: () => windowCall("appVersion", undefined, "0.7.0"),
  menu,
});

Object.defineProperty(window, "__QM_BRIDGE__", { value: bridge, writable: false, configurable: false });

runtime.onChange((paths) => emit("workspace-changed", { paths }));

declare global {
  interface Window {
    __qmFake?: unknown;
  }
}

window.__qmFake = {
  calls,
  /** Answers a command (or "window:<name>") with a function of its payload instead of the default. */
  script(name: string, answer: Answer) {
    scripted.set(name, answer);
  },
  emit,
  /** The installed application menu with its current texts, states and marks (null before the first build). */
  appMenu: () => (installedMenu === null ? null : structuredClone(menus.get(installedMenu) ?? null)),
  /** A click on a menu item as the host reports it. */
  clickMenu: (id: string) => emit("quillmere://menu", { id }),
  /** Asks the page to close as the window manager would; answers whether the page prevented it. */
  requestClose(): boolean {
    let prevented = false;
    for (const handler of [...closeHandlers]) handler({ preventDefault: () => (prevented = true) });
    return prevented;
  },
};
window.__quillmere = Object.assign(window.__quillmere ?? {}, runtime.hooks());
