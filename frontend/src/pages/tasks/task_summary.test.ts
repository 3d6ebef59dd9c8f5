import { describe, expect, it } from "vitest";
import type { DisplayStatus, PathResult } from "../../tasks/types";
import { result_banner, row_note, type SummarisedTask } from "./task_summary";

const translate = (key: string) => `T(${key})`;
const fine: DisplayStatus = { isError: false, isOk: true, errorMessage: "" };
const failed: DisplayStatus = { isError: true, isOk: false, errorMessage: "T(bad)" };
const renamed: PathResult = {
  status: "ok",
  src_path: "/home/u/texts",
  dest_paths: ["/home/u/texts-1"],
  output: null,
  message: "",
  rel_src_path: "~/texts",
  rel_dest_paths: ["~/texts-1"],
};
const ended = (result: SummarisedTask["result"], result_read_times = 1): SummarisedTask => ({
  status: { running: false, result_read: true, result_read_times },
  result,
});

describe("row_note", () => {
  it.each<[string, SummarisedTask, ReturnType<typeof row_note>]>([
    ["running", { status: { running: true }, result: { status: "ok", dry_run: true } }, { kind: "none" }],
    ["a run: its first destination", ended({ status: "ok", displayStatus: fine, path_results: [renamed] }),
      { kind: "destination", shown: "~/texts-1", full: "/home/u/texts-1" }],
    ["a preview: the note, never the file it did not write", ended({ status: "ok", dry_run: true, displayStatus: fine, path_results: [renamed] }),
      { kind: "preview" }],
    ["a preview with no paths", ended({ status: "ok", dry_run: true, displayStatus: fine, path_results: [] }), { kind: "preview" }],
    ["a failed preview: its error", ended({ status: "ok", dry_run: true, displayStatus: failed, path_results: [renamed] }),
      { kind: "error", text: "T(bad)" }],
    ["a run before its relative paths arrived", ended({ status: "ok", displayStatus: fine, path_results: [{ ...renamed, rel_dest_paths: undefined }] }),
      { kind: "none" }],
    ["scripts not read: no display status", ended({ status: "error", message: "No worker code loaded" }),
      { kind: "error", text: "T(No worker code loaded)" }],
  ])("%s", (_name, task, note) => {
    expect(row_note(task, translate)).toEqual(note);
  });
});

describe("result_banner", () => {
  it.each<[string, SummarisedTask, ReturnType<typeof result_banner>]>([
    ["a success, first look", ended({ status: "ok", displayStatus: fine }), "check"],
    ["a success, second look", ended({ status: "ok", displayStatus: fine }, 2), null],
    ["a failure", ended({ status: "ok", displayStatus: failed }), null],
    ["a preview, first look", ended({ status: "ok", dry_run: true, displayStatus: fine }), "preview"],
    ["a preview, second look", ended({ status: "ok", dry_run: true, displayStatus: fine }, 2), "preview"],
    ["a preview that failed", ended({ status: "ok", dry_run: true, displayStatus: failed }), "preview"],
  ])("%s", (_name, task, banner) => {
    expect(result_banner(task)).toBe(banner);
  });
});
