import { describe, expect, it } from "vitest";
import { compute_display_status } from "../../tasks/outcome";
import type { DisplayStatus, PathResult, TaskResult } from "../../tasks/types";
import { result_banner, result_mark, row_note, type Note, type SummarisedTask } from "./task_summary";

const translate = (key: string, args: unknown[] = []) => (args.length ? `T(${key}:${args.join(",")})` : `T(${key})`);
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
const broken: PathResult = { status: "error", src_path: "/home/u/fake.zip", dest_paths: [], output: null, message: "Not an archive" };
const skipped: PathResult = { status: "ignored", src_path: "/home/u/notes.txt", dest_paths: [], output: null, message: "" };
const ended = (result: SummarisedTask["result"], result_read_times = 1): SummarisedTask => ({
  status: { running: false, result_read: true, result_read_times },
  result,
});
/** An ended task whose display status the runner computed from its paths. */
const run = (paths: PathResult[], extra: Partial<TaskResult> = {}, result_read_times = 1): SummarisedTask => {
  const result: TaskResult = { status: "ok", message: "", output: null, path_results: paths, ...extra };
  return ended({ ...result, displayStatus: compute_display_status(result, translate) }, result_read_times);
};

const PARTLY = (failed: number, all: number): Note => ({ kind: "partly-failed", text: `T(app.result.partly-failed:${failed},${all})` });
const IGNORED: Note = { kind: "all-ignored", text: "T(app.result.all-ignored)" };
const PREVIEW: Note = { kind: "preview", text: "T(app.result.preview)" };

describe("row_note", () => {
  it.each<[string, SummarisedTask, ReturnType<typeof row_note>]>([
    ["running", { status: { running: true }, result: { status: "ok", dry_run: true } }, { kind: "none" }],
    ["a run: its first destination", ended({ status: "ok", displayStatus: fine, path_results: [renamed] }),
      { kind: "destination", shown: "~/texts-1", full: "/home/u/texts-1" }],
    ["a preview: the note, never the file it did not write", ended({ status: "ok", dry_run: true, displayStatus: fine, path_results: [renamed] }),
      { kind: "note", note: PREVIEW }],
    ["a preview with no paths", ended({ status: "ok", dry_run: true, displayStatus: fine, path_results: [] }), { kind: "note", note: PREVIEW }],
    ["a failed preview: its error", ended({ status: "ok", dry_run: true, displayStatus: failed, path_results: [renamed] }),
      { kind: "error", text: "T(bad)" }],
    ["a run before its relative paths arrived", ended({ status: "ok", displayStatus: fine, path_results: [{ ...renamed, rel_dest_paths: undefined }] }),
      { kind: "none" }],
    ["scripts not read: no display status", ended({ status: "error", message: "No worker code loaded" }),
      { kind: "error", text: "T(No worker code loaded)" }],
    ["one of two failed: the counts, not the destination", run([renamed, broken]), { kind: "note", note: PARTLY(1, 2) }],
    ["failed paths among ignored ones count against all paths", run([broken, skipped, renamed, broken]), { kind: "note", note: PARTLY(2, 4) }],
    ["a partly failed preview: the failures first", run([broken, renamed], { dry_run: true }), { kind: "note", note: PARTLY(1, 2) }],
    ["every path ignored", run([skipped, skipped]), { kind: "note", note: IGNORED }],
    ["one path, ignored", run([skipped]), { kind: "note", note: IGNORED }],
    ["a preview whose every path was ignored: only that", run([skipped], { dry_run: true }), { kind: "note", note: IGNORED }],
    ["some ignored, the rest done: the destination", run([renamed, skipped]), { kind: "destination", shown: "~/texts-1", full: "/home/u/texts-1" }],
    ["every path failed: the error, no counts", run([broken, broken]), { kind: "error", text: "T(Not an archive)" }],
    ["failed itself after ignoring every path: the error", run([skipped], { status: "error", message: "boom" }), { kind: "error", text: "T(boom)" }],
  ])("%s", (_name, task, note) => {
    expect(row_note(task, translate)).toEqual(note);
  });
});

describe("result_mark and result_banner", () => {
  it.each<[string, SummarisedTask, ReturnType<typeof result_mark>, ReturnType<typeof result_banner>]>([
    ["a success, first look", ended({ status: "ok", displayStatus: fine }), "check", { check: true, notes: [] }],
    ["a success, second look", ended({ status: "ok", displayStatus: fine }, 2), "check", { check: false, notes: [] }],
    ["a failure", ended({ status: "ok", displayStatus: failed }), "error", { check: false, notes: [] }],
    ["scripts not read", ended({ status: "error", message: "No worker code loaded" }), "error", { check: false, notes: [] }],
    ["a preview, first look", ended({ status: "ok", dry_run: true, displayStatus: fine }), "check", { check: false, notes: [PREVIEW] }],
    ["a preview, second look", ended({ status: "ok", dry_run: true, displayStatus: fine }, 2), "check", { check: false, notes: [PREVIEW] }],
    ["a preview that failed", ended({ status: "ok", dry_run: true, displayStatus: failed }), "error", { check: false, notes: [PREVIEW] }],
    ["one of two failed", run([renamed, broken]), "warning", { check: false, notes: [PARTLY(1, 2)] }],
    ["a partly failed preview: both notes", run([broken, renamed], { dry_run: true }), "warning", { check: false, notes: [PARTLY(1, 2), PREVIEW] }],
    ["every path ignored", run([skipped, skipped]), "check", { check: false, notes: [IGNORED] }],
    ["a preview whose every path was ignored", run([skipped], { dry_run: true }), "check", { check: false, notes: [IGNORED] }],
    ["some ignored, the rest done", run([skipped, renamed]), "check", { check: true, notes: [] }],
    ["every path failed", run([broken, broken]), "error", { check: false, notes: [] }],
  ])("%s", (_name, task, mark, banner) => {
    expect(result_mark(task)).toBe(mark);
    expect(result_banner(task, translate)).toEqual(banner);
  });
});
