// Every command of the main window is a named action. Buttons, keys, the native
// menu and the palette run actions by name; the feature that is present
// registers the handler.
import { useStore } from "./react-hooks.ts";
import { createStore } from "../../shared/store/store.ts";

export type ActionSource = "ui" | "key" | "menu";
export type ActionHandler = () => void;

/** The same action from two different non-"ui" sources within this window runs once. */
export const DUPLICATE_WINDOW_MS = 100;

interface LastRun {
  name: string;
  source: ActionSource;
  time: number;
}

interface RegistryState {
  handlers: ReadonlyMap<string, ActionHandler>;
}

/** Handlers as a store, so that buttons and menus can follow whether an action exists. */
export const ActionRegistry = createStore<RegistryState>(() => ({ handlers: new Map() }));

let lastRun: LastRun = { name: "", source: "ui", time: -Infinity };

export function registerAction(name: string, handler: ActionHandler): () => void {
  ActionRegistry.setState(({ handlers }) => ({ handlers: new Map(handlers).set(name, handler) }));
  return () => {
    if (ActionRegistry.getState().handlers.get(name) !== handler) return;
    ActionRegistry.setState(({ handlers }) => {
      const next = new Map(handlers);
      next.delete(name);
      return { handlers: next };
    });
  };
}

export function hasAction(name: string): boolean {
  return ActionRegistry.getState().handlers.has(name);
}

export function useHasAction(name: string): boolean {
  return useStore(ActionRegistry, (state) => state.handlers.has(name));
}

/** Runs the handler; false when there is none, true otherwise (also when dropped as a duplicate). */
export function runAction(name: string, source: ActionSource = "ui"): boolean {
  const handler = ActionRegistry.getState().handlers.get(name);
  if (!handler) return false;
  const now = performance.now();
  if (source !== "ui" && lastRun.source !== "ui" && lastRun.source !== source && lastRun.name === name
    && now - lastRun.time < DUPLICATE_WINDOW_MS) {
    return true;
  }
  lastRun = { name, source, time: now };
  handler();
  return true;
}

/** Back to no handlers and no last run (tests and page resets). */
export function resetActions(): void {
  lastRun = { name: "", source: "ui", time: -Infinity };
  ActionRegistry.setState({ handlers: new Map() });
}
