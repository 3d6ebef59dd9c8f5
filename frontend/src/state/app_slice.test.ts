import { describe, expect, it } from "vitest";
import { initial_app, with_languages, with_languages_failed, with_morv_items, with_tool_catalogue, with_tool_changes, with_ui_items, with_version } from "./app_slice";

describe("page-wide changes", () => {
  it("merge settings items over the old ones, leaving the old slice as it was", () => {
    const before = { ...initial_app(), ui: { lang: "en", switchAutoUpdate: true } };
    const after = with_ui_items(before, { lang: "zh" });
    expect(after.ui).toEqual({ lang: "zh", switchAutoUpdate: true });
    expect(before.ui).toEqual({ lang: "en", switchAutoUpdate: true });
    expect(with_morv_items(after, { "file.copy": { star: true } }).morvs).toEqual({ "file.copy": { star: true } });
    expect(with_version(after, "latest", "0.8.0").version).toMatchObject({ latest: "0.8.0", current: "" });
  });

  it.each([
    ["a list", [{ code: "en", name: "English" }], [{ code: "en", name: "English" }]],
    ["anything else as none", { content: "x" }, []],
  ])("take the languages: %s", (_what, answer, want) => {
    expect(with_languages(initial_app(), answer).languages).toEqual(want);
  });

  it("keep the language list of a failed load, with its reason", () => {
    const loaded = with_languages(initial_app(), [{ code: "en", name: "English" }]);
    const failed = with_languages_failed(loaded, "Failed to load languages: no folder");
    expect([...failed.languages]).toEqual([{ code: "en", name: "English" }]);
    expect(failed.languages.error).toBe("Failed to load languages: no folder");
    expect(loaded.languages.error).toBeUndefined();
  });
});

describe("the tool catalogue", () => {
  const catalogue = { exe_names: ["tool.exe.a"], items: { "tool.exe.a": { name: "tool.exe.a", available: true, version: "1" } } };

  it("forgets what an earlier answer said of availability and version", () => {
    const app = with_tool_catalogue(initial_app(), catalogue);
    expect(app.tools).toEqual({ exe_names: ["tool.exe.a"], items: { "tool.exe.a": { name: "tool.exe.a", available: null, version: null, installing: false } } });
    expect(catalogue.items["tool.exe.a"].available).toBe(true);
    expect(with_tool_catalogue(initial_app(), { items: "none" }).tools?.items).toEqual({});
  });

  it("changes one tool as a new record; an unknown tool or a missing catalogue changes nothing", () => {
    const app = with_tool_catalogue(initial_app(), catalogue);
    const changed = with_tool_changes(app, "tool.exe.a", { installing: true });
    expect(changed.tools?.items["tool.exe.a"]).toMatchObject({ installing: true, name: "tool.exe.a" });
    expect(app.tools?.items["tool.exe.a"].installing).toBe(false);
    expect(with_tool_changes(app, "tool.exe.b", { installing: true })).toBe(app);
    const empty = initial_app();
    expect(with_tool_changes(empty, "tool.exe.a", { installing: true })).toBe(empty);
  });
});
