// The store pattern every front-end store follows: one state object, shallow
// merges, listeners told the new and the previous state, and a selector hook.
import { useSyncExternalStore } from "react";

export type Listener<S> = (state: S, previous: S) => void;

export interface Store<S> {
  getState(): S;
  setState(partial: Partial<S> | ((state: S) => Partial<S>)): void;
  subscribe(listener: Listener<S>): () => void;
}

export type StoreSetup<S> = (set: Store<S>["setState"], get: () => S) => S;

export function createStore<S extends object>(setup: StoreSetup<S>): Store<S> {
  let state: S;
  const listeners = new Set<Listener<S>>();
  const getState = () => state;
  const setState: Store<S>["setState"] = (partial) => {
    const patch = typeof partial === "function" ? partial(state) : partial;
    const previous = state;
    state = { ...state, ...patch };
    for (const listener of [...listeners]) listener(state, previous);
  };
  state = setup(setState, getState);
  return {
    getState,
    setState,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** Reads a slice of a store in a component and re-renders when that slice changes (by Object.is). */
export function useStore<S, T>(store: Store<S>, select: (state: S) => T): T {
  return useSyncExternalStore(
    (notify) => store.subscribe((next, previous) => {
      if (!Object.is(select(next), select(previous))) notify();
    }),
    () => select(store.getState()),
    () => select(store.getState()),
  );
}
