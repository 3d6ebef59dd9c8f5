import { describe, expect, it, vi } from "vitest";
import {
  apply_defaults,
  build_action_params,
  check_when_matches,
  choose_function,
  chosen_save_to,
  default_save_path,
  default_save_to,
  describe_variable_value,
  field_kind,
  malformed_fields,
  NOTICE_BAD_PATTERN_KEY,
  NOTICE_INVALID,
  NOTICE_MALFORMED_KEY,
  NOTICE_REQUIRED,
  NOTICE_SAVE_TO_NOT_ABSOLUTE_KEY,
  number_from_text,
  read_variables,
  save_to_is_dir,
  validate_function_form,
  type FunctionVariable,
  type PreparedTask,
} from "./form_logic";

const v = (extra: Partial<FunctionVariable>): FunctionVariable => ({ name: "x", type: "text", ...extra });
const prepared = (args: { [k: string]: unknown } = {}, save_to = {}): PreparedTask => ({ file_function_name: "file.f", save_to, args });

describe("check_when_matches", () => {
  it.each([
    ["no conditions", {}, {}, true],
    ["@from_format holds png", { when_matches: { "@from_format": ["png"] } }, { "@from_format": ["jpg", "png", "/file"] }, true],
    ["@from_format without png", { when_matches: { "@from_format": ["png"] } }, { "@from_format": ["jpg", "/file"] }, false],
    ["a switch set to false never matches", { when_matches: { on: [false] } }, { on: false }, false],
    ["zero is blank", { when_matches: { n: [0] } }, { n: 0 }, false],
    ["absent argument", { when_matches: { mode: ["a"] } }, {}, false],
    ["plain value held", { when_matches: { mode: ["a", "b"] } }, { mode: "b" }, true],
    ["plain value not held", { when_matches: { mode: ["a"] } }, { mode: "c" }, false],
    ["not: value held", { when_not_matches: { mode: ["a"] } }, { mode: "a" }, false],
    ["not: list shares a value", { when_not_matches: { "@from_format": ["/dir"] } }, { "@from_format": ["png", "/dir"] }, false],
    ["not: nothing shared", { when_not_matches: { "@from_format": ["/dir"] } }, { "@from_format": ["png"] }, true],
    ["both must hold", { when_matches: { mode: ["a"] }, when_not_matches: { fast: [true] } }, { mode: "a", fast: true }, false],
  ])("%s", (_name, conditions, args, shown) => {
    expect(check_when_matches(v(conditions), args)).toEqual({ shown });
  });

  it.each([
    ["a list instead of an object", { when_matches: ["png"] }],
    ["an empty object", { when_not_matches: {} }],
    ["a value that is not a list", { when_matches: { mode: "a" } }],
    ["null", { when_matches: null }],
  ])("%s is malformed and hides the field", (_name, conditions) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const visibility = check_when_matches(v(conditions as Partial<FunctionVariable>), { mode: "a" });
    expect(visibility.shown).toBe(false);
    expect(visibility.malformed).toBeTruthy();
  });
});

describe("values and function changes", () => {
  it("prepared values win over defaults and defaults are written back", () => {
    const args: { [k: string]: unknown } = { a: 5, b: null };
    apply_defaults([v({ name: "a", default: 1 }), v({ name: "b", default: "z" }), v({ name: "c", default: false }), v({ name: "d" })], args);
    expect(args).toEqual({ a: 5, b: "z", c: false });
  });

  it("another function starts from its own defaults; the same function keeps its values", () => {
    const task = prepared({ "@from_format": ["png"] });
    choose_function(task, "file.one");
    task.args.quality = 10;
    task.save_to = { output_dir: "/out" };
    choose_function(task, "file.one");
    expect(task.args.quality).toBe(10);
    choose_function(task, "file.two");
    expect(task).toMatchObject({ file_function_name: "file.two", args: { "@from_format": ["png"] }, save_to: {} });
    apply_defaults([v({ name: "quality", default: 80 })], task.args);
    expect(task.args.quality).toBe(80);
    choose_function(task, "");
    expect(task.file_function_name).toBe("");
  });

  it("action parameters: paths, then the output choice, then every argument", () => {
    const task = prepared({ width: 3, output_dir: "/from-args" }, { output_dir: "/out" });
    expect(build_action_params(["/a"], task)).toEqual({ input_paths: ["/a"], output_dir: "/from-args", width: 3 });
  });

  // The script reads whether Save to was left at its default from the form, never from the path's text.
  it.each([
    ["left at its default", default_save_to({ output_dir: "/photosA" }), { output_dir: "/photosA", "@save_to_is_default": true }],
    ["typed, the same text as the default", chosen_save_to("output_dir", "/photosA"), { output_dir: "/photosA", "@save_to_is_default": false }],
    ["a file chosen", chosen_save_to("output_file", "/a/b.webp"), { output_file: "/a/b.webp", "@save_to_is_default": false }],
    ["cleared", chosen_save_to("output_dir", ""), { output_dir: "", "@save_to_is_default": false }],
    ["no output chooser", {}, {}],
  ])("Save to %s", (_what, save_to, expected) => {
    expect(build_action_params(["/photosA/a.jpg"], prepared({ n: 1 }, save_to))).toEqual({ input_paths: ["/photosA/a.jpg"], n: 1, ...expected });
  });

  it.each([
    ["integer", "12.7", 12],
    ["integer", "abc", undefined],
    ["float", "0.25", 0.25],
  ])("%s field reads %s as %s", (kind, text, number) => {
    expect(number_from_text(kind, text)).toBe(number);
  });

  it("known field types", () => {
    expect(["int", "number", "string", "@save_to", "switch"].map(field_kind)).toEqual(["integer", "integer", "text", "@save_to", "switch"]);
    expect(field_kind("slider")).toBeUndefined();
    expect(read_variables({ a: 1 }).error).toBe("Invalid file_function/function variables format, must be an array.");
    expect(read_variables(null)).toEqual({ list: [] });
  });
});

describe("validate_function_form", () => {
  it.each([
    ["no variables", [], {}, {}, null],
    ["untouched required switch", [v({ name: "on", type: "switch", required: true })], {}, {}, NOTICE_REQUIRED],
    ["required switch set to false", [v({ name: "on", type: "switch", required: true })], { on: false }, {}, null],
    ["required number 0", [v({ name: "n", type: "int", required: true })], { n: 0 }, {}, null],
    ["required text empty", [v({ name: "t", required: true })], { t: "" }, {}, NOTICE_REQUIRED],
    ["hidden required field passes", [v({ name: "t", required: true, when_matches: { mode: ["a"] } })], { mode: "b" }, {}, null],
    ["cleared required save path", [v({ name: "@save_to", type: "@save_to", required: true })], {}, { output_dir: "" }, NOTICE_REQUIRED],
    ["filled save path", [v({ name: "@save_to", type: "@save_to", required: true })], {}, { output_file: "/o.png" }, null],
    ["save folder under ~", [v({ name: "@save_to", type: "@save_to", required: true })], {}, { output_dir: "~/qm-out" }, NOTICE_SAVE_TO_NOT_ABSOLUTE_KEY],
    ["relative save folder", [v({ name: "@save_to", type: "@save_to", required: true })], {}, { output_dir: "relative/out" }, NOTICE_SAVE_TO_NOT_ABSOLUTE_KEY],
    ["relative save file", [v({ name: "@save_to", type: "@save_to" })], {}, { output_file: "o.png" }, NOTICE_SAVE_TO_NOT_ABSOLUTE_KEY],
    ["optional save path left empty", [v({ name: "@save_to", type: "@save_to" })], {}, { output_dir: "" }, null],
    ["pattern refused", [v({ name: "t", validation: { regex: "^\\d+$" } })], { t: "12a" }, {}, NOTICE_INVALID],
    ["pattern anywhere", [v({ name: "t", validation: { regex: "\\d" } })], { t: "a1b" }, {}, null],
    ["optional empty field skips its pattern", [v({ name: "t", validation: { regex: "^\\d+$" } })], {}, {}, null],
    ["invalid pattern", [v({ name: "t", validation: { regex: "(" } })], { t: "x" }, {}, NOTICE_BAD_PATTERN_KEY],
    ["malformed conditions", [v({ name: "t", label: "Title", when_matches: { mode: "a" } })], {}, {}, NOTICE_MALFORMED_KEY],
  ])("%s", (_name, variables, args, save_to, notice) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const refusal = validate_function_form(variables, prepared(args, save_to));
    expect(refusal?.notice ?? null).toBe(notice);
  });

  it("the first failing field stops the checks and names its element and, for conditions, itself", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const variables = [
      v({ name: "@save_to", type: "@save_to", required: true }),
      v({ name: "t", label: "Title", when_matches: { mode: "a" } }),
    ];
    expect(validate_function_form(variables, prepared())?.focus_id).toBe("input-save-to-path");
    const refusal = validate_function_form(variables, prepared({}, { output_dir: "/o" }));
    expect(refusal).toMatchObject({ focus_id: "arg-t", notice: NOTICE_MALFORMED_KEY, notice_args: ["Title (t)"] });
    expect(malformed_fields(variables, {})).toEqual(["Title (t)"]);
  });
});

describe("output chooser", () => {
  it.each([
    [true, false, true],
    [false, true, false],
    [null, true, true],
    [undefined, false, false],
  ])("is_dir %s with several files %s asks for a folder: %s", (is_dir, multiple, folder) => {
    expect(save_to_is_dir(v({ type: "@save_to", is_dir }), multiple)).toBe(folder);
  });

  it("default paths", async () => {
    const call = async (command: string, params: any) => {
      if (command === "path.make_unused_path") return { content: `/a/b.${params.ext}` };
      return { content: params.path === "/a/b.png" ? { is_file: true, parent_dir: "/a" } : { is_file: false, parent_dir: "/a" } };
    };
    expect(await default_save_path(false, "/a/b.png", "webp", call)).toEqual({ output_file: "/a/b.webp" });
    expect(await default_save_path(true, "/a/b.png", "", call)).toEqual({ output_dir: "/a" });
    expect(await default_save_path(true, "/a/c", "", call)).toEqual({ output_dir: "/a/c" });
  });

  it("descriptions: per value, else general, byte sizes in both forms, else a blank", () => {
    const size = (n: unknown, decimal = true) => `${n}${decimal ? "d" : "b"}`;
    const text = (x: unknown) => (typeof x === "string" ? x : "");
    expect(describe_variable_value(v({ value_descriptions: { "1": "one" }, description: "gen" }), 1, text, size)).toBe("one");
    expect(describe_variable_value(v({ description: "gen" }), 2, text, size)).toBe("gen");
    expect(describe_variable_value(v({ description: "@human_readable_byte_size" }), 1536, text, size)).toBe("1536d (1536b)");
    expect(describe_variable_value(v({}), 2, text, size)).toBe(" ");
  });
});
