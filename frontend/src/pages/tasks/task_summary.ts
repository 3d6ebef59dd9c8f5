// What an ended task says beside its details: in its row, the error, else
// the note that a preview changed nothing, else its first destination (a
// preview wrote none, so it names none); atop its result view, the same
// note, or the large check mark that greets the first look at a success.
import { task_outcome, type TaskGlanceable, type Translate } from "../../tasks/outcome";
import type { TaskResult } from "../../tasks/types";

/** The translation key of the note that a preview changed nothing. */
export const PREVIEW_NOTE = "app.result.preview";

/** The part of a task record that its row note and result banner read. */
export interface SummarisedTask extends TaskGlanceable {
  status?: TaskGlanceable["status"] & { result_read_times?: number };
  result?: TaskGlanceable["result"] & Partial<Pick<TaskResult, "message" | "dry_run" | "path_results">>;
}

export type RowNote =
  | { kind: "none" }
  | { kind: "error"; text: string }
  | { kind: "preview" }
  | { kind: "destination"; shown: string; full: string };

/** The line under an ended task's title. */
export function row_note(task: SummarisedTask, translate: Translate): RowNote {
  const outcome = task_outcome(task);
  if (outcome === "running") return { kind: "none" };
  const result = task.result;
  const error = result?.displayStatus?.errorMessage ?? (outcome === "failed" ? translate(result?.message ?? "", [], false) : "");
  if (error) return { kind: "error", text: error };
  if (result?.dry_run === true) return { kind: "preview" };
  const first = result?.path_results?.[0];
  const shown = first?.rel_dest_paths?.[0];
  return shown ? { kind: "destination", shown, full: first?.dest_paths?.[0] ?? shown } : { kind: "none" };
}

/** What the result view shows above its tabs. */
export function result_banner(task: SummarisedTask): "preview" | "check" | null {
  if (task.result?.dry_run === true) return "preview";
  if (task_outcome(task) === "failed") return null;
  return (task.status?.result_read_times ?? 0) <= 1 ? "check" : null;
}
