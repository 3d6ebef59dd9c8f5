// The page state: one store, one slice per page (and one page-wide). Every
// change goes through `update_page` with a function of the slice (the
// functions of its *_slice.ts module); components watch the part they draw
// with `use_page`.
import { initial_app, type AppSlice } from "./app_slice";
import { initial_creator, type CreatorSlice } from "./creator_slice";
import { initial_home, type HomeSlice } from "./home_slice";
import { create_store, use_store } from "./store";
import { initial_tasks, type TasksSlice } from "./tasks_slice";

export interface PageState {
  app: AppSlice;
  home: HomeSlice;
  tasks: TasksSlice;
  creator: CreatorSlice;
}

function initial_page_state(): PageState {
  return { app: initial_app(), home: initial_home(), tasks: initial_tasks(), creator: initial_creator() };
}

export const page_store = create_store<PageState>(initial_page_state());

export function read_page<K extends keyof PageState>(slice: K): PageState[K] {
  return page_store.get()[slice];
}

export function update_page<K extends keyof PageState>(slice: K, change: (state: PageState[K]) => PageState[K]): void {
  page_store.update((state) => {
    const next = change(state[slice]);
    return Object.is(next, state[slice]) ? state : { ...state, [slice]: next };
  });
}

/** `pick` must answer a part of the slice (or a value), not a new object made on each call. */
export function use_page<K extends keyof PageState, T>(slice: K, pick: (state: PageState[K]) => T): T {
  return use_store(page_store, (state) => pick(state[slice]));
}

/** A fresh page life, for tests. */
export function reset_page_for_tests(): void {
  page_store.update(() => initial_page_state());
}
