import { describe, expect, it } from "vitest";
import { initial_home, with_file_info, with_function_chosen, with_infos_of_selected, with_parse, with_parsed_formats, with_prepared, with_selection, type FileInfoEntry } from "./home_slice";

const info = (name: string): FileInfoEntry => ({ isLoadingBasic: false, basic: { PathName: name }, isLoadingMetadata: false, metadata: {} });

function chosen_with_values() {
  let home = with_parse({ ...initial_home(), selected: ["/a.png"] }, { paths: [{ full: "/a.png" } as never], file_exts: ["png"], file_functions: { names: ["file.copy"] } });
  home = with_parsed_formats(home);
  home = with_function_chosen(home, "file.copy");
  return with_prepared(home, (p) => {
    p.args.level = 3;
    p.save_to = { output_dir: "/out" };
  });
}

describe("the selection", () => {
  it.each([
    ["appending", false, { "/a.png": info("a") }],
    ["clearing", true, {}],
  ])("%s starts the prepared task afresh and drops the old parse but keeps its rows", (_what, cleared, infos) => {
    const before = with_file_info(chosen_with_values(), "/a.png", info("a"));
    const after = with_selection(before, ["/a.png", "/b"], cleared);
    expect(after.selected).toEqual(["/a.png", "/b"]);
    expect(after.prepared).toEqual({ file_function_name: "", save_to: {}, args: {} });
    expect(after.selectedFileFunctionName).toBe("");
    expect(after.parsed).toEqual({});
    expect(after.supportedFileFunctions).toEqual({});
    expect(after.parsedPaths).toEqual([{ full: "/a.png" }]);
    expect(after.fileInfos).toEqual(infos);
    expect(before.prepared.args).toEqual({ "@from_format": ["png"], level: 3 });
  });

  it("keeps the information of selected paths only", () => {
    const home = { ...with_file_info(with_file_info(initial_home(), "/a", info("a")), "/b", info("b")), selected: ["/b"] };
    expect(with_infos_of_selected(home).fileInfos).toEqual({ "/b": info("b") });
  });
});

describe("the prepared task", () => {
  it("is edited as a copy", () => {
    const before = chosen_with_values();
    const after = with_prepared(before, (p) => {
      p.args.level = 4;
    });
    expect(after.prepared.args.level).toBe(4);
    expect(before.prepared.args.level).toBe(3);
  });

  it.each([
    ["the same function keeps its values", "file.copy", { "@from_format": ["png"], level: 3 }, { output_dir: "/out" }],
    ["another function keeps only the formats", "file.move", { "@from_format": ["png"] }, {}],
  ])("%s", (_what, name, args, save_to) => {
    const after = with_function_chosen(chosen_with_values(), name);
    expect(after.selectedFileFunctionName).toBe(name);
    expect(after.prepared).toMatchObject({ file_function_name: name, args, save_to });
  });
});
