import { describe, expect, it } from "vitest";
import { compute_display_status, count_path_results, glance_task_table, task_outcome } from "./outcome";
import type { PathResult, TaskResult } from "./types";

const translate = (key: string) => `T(${key})`;
const path = (status: string, message = ""): PathResult => ({ status, src_path: "/p", dest_paths: [], output: null, message });
const result = (status: string, paths: PathResult[], message = ""): TaskResult => ({ status, message, output: null, path_results: paths });

describe("compute_display_status", () => {
  it.each([
    ["no path results", result("ok", []), false, ""],
    ["result status error wins over ok paths", result("error", [path("ok")], "boom"), true, "T(boom)"],
    ["one ignored path", result("ok", [path("ignored")]), false, ""],
    ["one failed path", result("ok", [path("error", "bad")]), true, "T(bad)"],
    ["two ignored paths", result("ok", [path("ignored", "No date taken"), path("ignored", "No date taken")]), false, ""],
    ["three ignored paths", result("ok", [path("ignored"), path("ignored"), path("ignored")]), false, ""],
    ["ignored paths and one failed", result("ok", [path("ignored"), path("error", "bad"), path("ignored")]), true, "T(bad)"],
    ["errors then ok", result("ok", [path("error", "A"), path("error", "B"), path("ok")]), false, ""],
    ["ok then an error", result("ok", [path("ok"), path("error", "A")]), false, ""],
    ["error, ignored, error", result("ok", [path("error", "A"), path("ignored"), path("error", "B")]), true, "T(B)"],
  ])("%s", (_name, res, isError, errorMessage) => {
    expect(compute_display_status(res, translate)).toEqual({ isError, isOk: !isError, errorMessage });
  });

  it("an untouched file-task result (no path_results key) is ok", () => {
    expect(compute_display_status({ status: "ok", message: "", output: null }, translate).isOk).toBe(true);
  });
});

describe("task_outcome and the badge agree", () => {
  const task = (running: boolean, res: TaskResult, result_read = false) => ({
    status: { running, result_read, result_read_times: 0 },
    result: res,
  });
  const failed_path = result("ok", [path("error", "bad")]);
  failed_path.displayStatus = compute_display_status(failed_path, translate);
  const load_failure = result("error", [], "Failed to read worker code: File not found");
  const fine = result("ok", []);
  fine.displayStatus = compute_display_status(fine, translate);
  const all_ignored = result("ok", [path("ignored", "No date taken"), path("ignored", "No date taken")]);
  all_ignored.displayStatus = compute_display_status(all_ignored, translate);

  it.each([
    ["running", task(true, fine), "running"],
    ["a failed path under an ok status", task(false, failed_path), "failed"],
    ["scripts not read: no display status, status error", task(false, load_failure), "failed"],
    ["success", task(false, fine), "succeeded"],
    ["every path ignored", task(false, all_ignored), "succeeded"],
  ])("%s", (_name, t, outcome) => {
    expect(task_outcome(t)).toBe(outcome);
    const glance = glance_task_table({ id: t });
    expect(glance.unreadFailed).toBe(outcome === "failed");
    expect(glance.unreadFinished).toBe(outcome === "succeeded");
    expect(glance.running).toBe(outcome === "running");
  });

  it("read results raise no badge", () => {
    expect(glance_task_table({ a: task(false, failed_path, true), b: task(false, fine, true) })).toEqual({
      hasTasks: true,
      running: false,
      unreadFailed: false,
      unreadFinished: false,
    });
  });
});

describe("count_path_results", () => {
  it("counts each status, any case", () => {
    expect(count_path_results([path("ok"), path("OK"), path("error"), path("ignored"), path("odd")])).toEqual({
      total: 5,
      ok: 2,
      error: 1,
      ignored: 1,
    });
    expect(count_path_results(undefined)).toEqual({ total: 0, ok: 0, error: 0, ignored: 0 });
  });
});
