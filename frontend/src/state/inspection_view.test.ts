import { beforeEach, describe, expect, it } from "vitest";
import { with_tool_catalogue } from "./app_slice";
import { show_page_state_on } from "./inspection_view";
import { reset_page_for_tests, update_page } from "./page_store";

beforeEach(() => reset_page_for_tests());

describe("the window tests' view of the page state", () => {
  it("reads the current slices in the old shape, the records themselves", () => {
    const target = {} as Window & { app: any };
    show_page_state_on(target);
    update_page("app", (app) => with_tool_catalogue({ ...app, ui: { lang: "zh" } }, { items: { "tool.exe.a": { name: "a" } } }));
    update_page("home", (home) => ({ ...home, selected: ["/a", "/b"] }));
    expect(target.app.config.ui).toEqual({ lang: "zh" });
    expect(target.app.paths.selected).toEqual(["/a", "/b"]);
    // A test that marks a tool in place finds it so when the page next draws.
    target.app.tools.items["tool.exe.a"] = { ...target.app.tools.items["tool.exe.a"], available: false };
    update_page("home", (home) => ({ ...home, selected: [] }));
    expect(target.app.tools.items["tool.exe.a"].available).toBe(false);
  });
});
