import { describe, expect, it } from "vitest";
import { apply_selection_change, LatestOnly, path_display_name, path_icon, row_after_removal, starred_names, toggled_star } from "./selection";

describe("apply_selection_change", () => {
  const selected = ["/a", "/b"];
  it.each([
    ["append keeps first places and drops duplicates", "append", ["/b", "/c", "/c"], ["/a", "/b", "/c"]],
    ["no action appends", undefined, new Set(["/c"]), ["/a", "/b", "/c"]],
    ["replace", "replace", ["/c", "/a", "/c"], ["/c", "/a"]],
    ["remove", "remove", ["/a", "/zz"], ["/b"]],
    ["clear", "clear", ["/x"], []],
    ["unknown action", "rotate", ["/x"], null],
  ])("%s", (_name, action, paths, expected) => {
    expect(apply_selection_change(selected, action as string | undefined, paths as Iterable<string>)).toEqual(expected);
    expect(selected).toEqual(["/a", "/b"]);
  });
});

describe("row_after_removal", () => {
  it.each([
    ["a middle row: the next one", ["/a", "/b", "/c"], "/b", ["/a", "/c"], "/c"],
    ["the first row: the next one", ["/a", "/b"], "/a", ["/b"], "/b"],
    ["the last row: the previous one", ["/a", "/b", "/c"], "/c", ["/a", "/b"], "/b"],
    ["the only row: none", ["/a"], "/a", [], undefined],
    ["the next row gone as well: the one after it", ["/a", "/b", "/c", "/d"], "/b", ["/a", "/d"], "/d"],
    ["every later row gone: the nearest before", ["/a", "/b", "/c", "/d"], "/c", ["/a", "/b"], "/b"],
  ])("%s", (_name, before, removed, after, expected) => {
    expect(row_after_removal(before as string[], removed as string, after as string[])).toBe(expected);
  });
});

describe("LatestOnly", () => {
  it("only the newest ticket may show its answer, whichever answer comes first", () => {
    const parses = new LatestOnly();
    const older = parses.take();
    const newer = parses.take();
    expect(parses.is_latest(newer)).toBe(true);
    expect(parses.is_latest(older)).toBe(false);
  });
});

describe("rows", () => {
  const row = (stem: string, ext: string, is_file = true, is_dir = false) => ({ stem, ext, is_file, is_dir });
  it.each([
    [row("Photo", "JPG"), "Photo.jpg", "image"],
    [row("index", "html"), "index.html", "markup"],
    [row("main", "cpp"), "main.cpp", "code"],
    [row("notes", ""), "notes", "file"],
    [row("weird", "xyz"), "weird.xyz", "file"],
    [row("photos", "", false, true), "photos", "folder"],
    [row("gone", "png", false, false), "gone", null],
  ])("%o is shown as %s with the %s icon", (path, name, icon) => {
    expect(path_display_name(path)).toBe(name);
    expect(path_icon(path)).toBe(icon);
  });
});

describe("stars", () => {
  it("functions without a setting are starred; a press stores the inverse", () => {
    const morvs = { "file.b": { star: false }, "file.c": { star: true } };
    expect(starred_names(["file.a", "file.b", "file.c"], morvs)).toEqual(["file.a", "file.c"]);
    expect(toggled_star("file.a", morvs)).toEqual({ "file.a": { star: false } });
    expect(toggled_star("file.b", morvs)).toEqual({ "file.b": { star: true } });
    expect(starred_names(undefined, morvs)).toEqual([]);
  });
});
