// The store pattern every front-end store follows: one state object, shallow
// merges and listeners told the new and the previous state. Components read stores
// through the main window's hooks (main/ground/react-hooks.ts): the capture page has no React.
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
