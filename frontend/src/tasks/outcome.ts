// How a task's outcome is shown: the display status the runner stores at the
// end of a task, and the one verdict that the task rows and the navigation
// badge both read, so they can never disagree.
import type { DisplayStatus, PathResult, TaskResult } from "./types";

export type Translate = (key: string, args?: unknown[], nested?: boolean) => string;

/**
 * The display status of a result: a failure when the task itself failed, or
 * when a path failed and none succeeded (then with the last failed path's
 * message). Paths that were only ignored never make a failure.
 */
export function compute_display_status(result: TaskResult, translate: Translate): DisplayStatus {
  let isError = false;
  let message = "";
  const paths: PathResult[] = Array.isArray(result.path_results) ? result.path_results : [];
  if (result.status === "error") {
    isError = true;
    message = result.message ?? "";
  } else if (!paths.some((path) => path?.status === "ok")) {
    const last_error = [...paths].reverse().find((path) => path?.status === "error");
    isError = last_error !== undefined;
    message = last_error?.message ?? "";
  }
  const errorMessage = message ? translate(String(message), [], false) : "";
  return { isError, isOk: !isError, errorMessage };
}

export type TaskOutcome = "running" | "failed" | "succeeded";

/** The part of a task record that its verdict reads. */
export interface TaskGlanceable {
  status?: { running?: boolean; result_read?: boolean };
  result?: { status?: string; displayStatus?: DisplayStatus };
}

/**
 * The verdict on a task. The display status decides once the task has ended;
 * a task without one (its scripts could not be read) is judged by its
 * result's status, so a failed start is never shown as a success.
 */
export function task_outcome(task: TaskGlanceable | undefined): TaskOutcome {
  if (task?.status?.running) return "running";
  const shown = task?.result?.displayStatus;
  if (shown) return shown.isError ? "failed" : "succeeded";
  return task?.result?.status === "error" ? "failed" : "succeeded";
}

export interface TasksGlance {
  hasTasks: boolean;
  running: boolean;
  unreadFailed: boolean;
  unreadFinished: boolean;
}

/** What the navigation's task badge sees of the task table. */
export function glance_task_table(tasks: { [id: string]: TaskGlanceable } | undefined): TasksGlance {
  const list = Object.values(tasks ?? {});
  const unread = (outcome: TaskOutcome) =>
    list.some((task) => task_outcome(task) === outcome && task?.status?.result_read === false);
  return {
    hasTasks: list.length > 0,
    running: list.some((task) => task_outcome(task) === "running"),
    unreadFailed: unread("failed"),
    unreadFinished: unread("succeeded"),
  };
}

export interface PathResultCounts {
  total: number;
  ok: number;
  error: number;
  ignored: number;
}

/** The counters over a task's path results shown above its details. */
export function count_path_results(paths: PathResult[] | undefined): PathResultCounts {
  const counts: PathResultCounts = { total: 0, ok: 0, error: 0, ignored: 0 };
  for (const path of paths ?? []) {
    counts.total++;
    const status = String(path?.status ?? "").toLowerCase();
    if (status === "ok") counts.ok++;
    else if (status === "error") counts.error++;
    else if (status === "ignored") counts.ignored++;
  }
  return counts;
}
