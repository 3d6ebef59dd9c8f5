// A value that is only ever replaced as a whole, never changed in place, and
// the listeners told of each replacement. React components watch part of it
// through `use_store`; everything else reads it with `get`.
import { useSyncExternalStore } from "react";

export interface Store<S> {
  get(): S;
  /** Replaces the value by `change(value)`; listeners hear of it only when it is a new value. */
  update(change: (state: S) => S): void;
  subscribe(listener: () => void): () => void;
}

export function create_store<S>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    update(change) {
      const next = change(state);
      if (Object.is(next, state)) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** The part `pick` takes of the value; the component draws again when that part is replaced. */
export function use_store<S, T>(store: Store<S>, pick: (state: S) => T): T {
  return useSyncExternalStore(store.subscribe, () => pick(store.get()));
}
