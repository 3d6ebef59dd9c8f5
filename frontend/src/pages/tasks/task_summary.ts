// What an ended task says beside its details. A task can be several things
// at once; its notes come in this order, and its row shows the first:
//   1. its error, when it failed (the result view shows it below);
//   2. "k of n failed", when some paths failed and others succeeded: the
//      display status stays ok, so this note and the warning mark tell it;
//   3. "Nothing was changed: every path was ignored";
//   4. "Preview: nothing was changed", also for a failed preview; a preview
//      whose every path was ignored says only 3, which says the same and why;
//   5. (the row only) its first destination; a preview wrote none, so it names none.
// The result view shows the notes 2 to 4 that apply; the large check mark
// greets the first look at a success without a note.
import { count_path_results, task_outcome, type PathResultCounts, type TaskGlanceable, type Translate } from "../../tasks/outcome";
import type { TaskResult } from "../../tasks/types";

/** The translation key of the note that a preview changed nothing. */
export const PREVIEW_NOTE = "app.result.preview";
/** The translation key of "{0} of {1} failed": failed paths of all paths. */
export const PARTLY_FAILED_NOTE = "app.result.partly-failed";
/** The translation key of the note that every path was ignored. */
export const ALL_IGNORED_NOTE = "app.result.all-ignored";

/** The part of a task record that its row note and result banner read. */
export interface SummarisedTask extends TaskGlanceable {
  status?: TaskGlanceable["status"] & { result_read_times?: number };
  result?: TaskGlanceable["result"] & Partial<Pick<TaskResult, "message" | "dry_run" | "path_results">>;
}

export type NoteKind = "partly-failed" | "all-ignored" | "preview";

export interface Note {
  kind: NoteKind;
  text: string;
}

export type RowNote =
  | { kind: "none" }
  | { kind: "error"; text: string }
  | { kind: "note"; note: Note }
  | { kind: "destination"; shown: string; full: string };

const partly_failed = (counts: PathResultCounts) => counts.ok > 0 && counts.error > 0;

/** The notes of an ended task, in the order above; a failed task keeps only the preview's. */
function notes(task: SummarisedTask, translate: Translate): Note[] {
  const succeeded = task_outcome(task) === "succeeded";
  const counts = count_path_results(task.result?.path_results);
  const found: Note[] = [];
  if (succeeded && partly_failed(counts)) {
    found.push({ kind: "partly-failed", text: translate(PARTLY_FAILED_NOTE, [counts.error, counts.total]) });
  }
  if (succeeded && counts.total > 0 && counts.ignored === counts.total) {
    found.push({ kind: "all-ignored", text: translate(ALL_IGNORED_NOTE) });
  } else if (task.result?.dry_run === true) {
    found.push({ kind: "preview", text: translate(PREVIEW_NOTE) });
  }
  return found;
}

/** The line under an ended task's title. */
export function row_note(task: SummarisedTask, translate: Translate): RowNote {
  const outcome = task_outcome(task);
  if (outcome === "running") return { kind: "none" };
  const result = task.result;
  const error = result?.displayStatus?.errorMessage ?? (outcome === "failed" ? translate(result?.message ?? "", [], false) : "");
  if (error) return { kind: "error", text: error };
  const [note] = notes(task, translate);
  if (note) return { kind: "note", note };
  const first = result?.path_results?.[0];
  const shown = first?.rel_dest_paths?.[0];
  return shown ? { kind: "destination", shown, full: first?.dest_paths?.[0] ?? shown } : { kind: "none" };
}

/** The mark of an ended task's result button: a warning when some paths failed and others succeeded. */
export function result_mark(task: SummarisedTask): "error" | "warning" | "check" {
  if (task_outcome(task) === "failed") return "error";
  return partly_failed(count_path_results(task.result?.path_results)) ? "warning" : "check";
}

export interface ResultBanner {
  /** The large check mark. */
  check: boolean;
  notes: Note[];
}

/** What the result view shows above its tabs. */
export function result_banner(task: SummarisedTask, translate: Translate): ResultBanner {
  const found = notes(task, translate);
  const check = found.length === 0 && task_outcome(task) !== "failed" && (task.status?.result_read_times ?? 0) <= 1;
  return { check, notes: found };
}
