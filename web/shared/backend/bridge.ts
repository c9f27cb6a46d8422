// The bridge: the host's interface to its pages. The host's compiled-in start-up script
// defines the frozen marker `window.__QM_BRIDGE__` before any page script runs;
// its absence means an ordinary browser, where the simulated backend is used.
//
// The marker is the whole contract between the host script and the pages:
//   label                      the calling window's label ("main", "capture", "export-7")
//   invoke(name, payload?)     one command; rejects with the plain {code, message} or a string
//   listen(event, handler, target?)
//                              resolves to a remover; handler receives {event, payload}
//   onCloseRequested(handler)  resolves to a remover; the handler may call preventDefault()
//   hide(), startDragging(), setTheme("light" | "dark" | null), appVersion()
//   menu.create(tree) → id, menu.install(id), menu.setEnabled/setChecked/setText(id, item, value),
//   menu.close(id)               the application menu ("main" only); a click arrives as the
//                                event "quillmere://menu" {id}
//
// Each is granted by a capability of config/quillmere.json: listen "event:listen"
// (its remover "event:unlisten"), onCloseRequested "event:listen", hide
// "window:hide", startDragging "window:start_dragging", setTheme
// "window:set_theme", appVersion "app:version", menu "menu:new", "menu:set_as_app_menu",
// "menu:set_enabled", "menu:set_checked", "menu:set_text" and "resources:close". invoke carries the application's
// own commands, which no capability restricts.
import { BackendError, toBackendError } from "./errors.ts";

export interface BridgeEvent {
  event: string;
  payload: unknown;
}

export interface CloseRequest {
  preventDefault(): void;
}

export type Remover = () => void;

/** The host's application menu: a tree built at once, then changed item by item. */
export interface QmHostMenu {
  create(items: unknown[]): Promise<number>;
  /** Makes the menu the application's; the previous one is released. */
  install(rid: number): Promise<void>;
  setEnabled(rid: number, id: string, enabled: boolean): Promise<void>;
  setChecked(rid: number, id: string, checked: boolean): Promise<void>;
  setText(rid: number, id: string, text: string): Promise<void>;
  close(rid: number): Promise<void>;
}

export interface QmBridge {
  readonly label: string;
  invoke(name: string, payload?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent) => void, target?: string): Promise<Remover>;
  onCloseRequested(handler: (request: CloseRequest) => void): Promise<Remover>;
  hide(): Promise<void>;
  startDragging(): Promise<void>;
  setTheme(theme: "light" | "dark" | null): Promise<void>;
  appVersion(): Promise<string>;
  readonly menu?: QmHostMenu;
}

declare global {
  interface Window {
    __QM_BRIDGE__?: QmBridge;
  }
}

function readMarker(): QmBridge | null {
  try {
    return (typeof window !== "undefined" && window.__QM_BRIDGE__) || null;
  } catch {
    return null;
  }
}

/** The marker as found when the page loaded; read once, never revisited. */
export const BRIDGE: QmBridge | null = readMarker();

/** True inside the application. Everything native-only (menus, lifecycle, dragging, window theme) checks it. */
export const IS_NATIVE = BRIDGE !== null;

function requireBridge(): QmBridge {
  if (BRIDGE === null) throw new BackendError("ipc", "not running inside the application");
  return BRIDGE;
}

/** One raw bridge call, for the few commands that are sent outside Backend (app_quit, open_link, …). */
export async function invoke(name: string, payload?: unknown): Promise<unknown> {
  try {
    const bridge = requireBridge();
    return await (payload === undefined ? bridge.invoke(name) : bridge.invoke(name, payload));
  } catch (error) {
    throw toBackendError(error);
  }
}

/**
 * Subscribes to an event of any source. Returns at once an unsubscribe function
 * that is safe before, during and after the asynchronous registration.
 */
export function subscribe(bridge: QmBridge | null, event: string, onPayload: (payload: unknown) => void): () => void {
  let cancelled = false;
  let remover: Remover | null = null;
  if (bridge === null) return () => {};
  Promise.resolve()
    .then(() => bridge.listen(event, (record) => {
      if (!cancelled) onPayload(record?.payload);
    }))
    .then((remove) => {
      if (cancelled) remove();
      else remover = remove;
    })
    .catch(() => {
      // A refused registration never delivers; its unsubscribe stays harmless.
    });
  return () => {
    cancelled = true;
    if (remover !== null) {
      const remove = remover;
      remover = null;
      remove();
    }
  };
}

async function windowCall<T>(call: (bridge: QmBridge) => Promise<T>): Promise<T> {
  try {
    return await call(requireBridge());
  } catch (error) {
    throw toBackendError(error);
  }
}

export const bridgeWindow = {
  startDragging: () => windowCall((bridge) => bridge.startDragging()),
  hide: () => windowCall((bridge) => bridge.hide()),
  setTheme: (theme: "light" | "dark" | null) => windowCall((bridge) => bridge.setTheme(theme)),
  onCloseRequested: (handler: (request: CloseRequest) => void) =>
    windowCall((bridge) => bridge.onCloseRequested(handler)),
  appVersion: () => windowCall((bridge) => bridge.appVersion()),
};
