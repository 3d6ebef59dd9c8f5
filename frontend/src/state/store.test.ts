import { describe, expect, it } from "vitest";
import { create_store } from "./store";

describe("a store", () => {
  it("tells its listeners of each new value, not of a change that answers the same value", () => {
    const store = create_store({ count: 0 });
    const heard: number[] = [];
    const stop = store.subscribe(() => heard.push(store.get().count));
    store.update((s) => ({ count: s.count + 1 }));
    store.update((s) => s);
    store.update((s) => ({ count: s.count + 1 }));
    stop();
    store.update((s) => ({ count: s.count + 1 }));
    expect(heard).toEqual([1, 2]);
    expect(store.get()).toEqual({ count: 3 });
  });

  it("keeps the value it replaced unchanged", () => {
    const store = create_store({ list: [1] });
    const before = store.get();
    store.update((s) => ({ list: [...s.list, 2] }));
    expect(before.list).toEqual([1]);
    expect(store.get().list).toEqual([1, 2]);
  });

  it("lets a listener that unsubscribes another while being told not skip anyone already told", () => {
    const store = create_store(0);
    const heard: string[] = [];
    let stop_b = () => {};
    store.subscribe(() => {
      heard.push("a");
      stop_b();
    });
    stop_b = store.subscribe(() => heard.push("b"));
    store.update((n) => n + 1);
    store.update((n) => n + 1);
    expect(heard).toEqual(["a", "b", "a"]);
  });
});
