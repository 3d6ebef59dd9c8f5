// One task of the task list: its progress while it runs, its outcome after.
import { Button, CircularProgress } from "@heroui/react";
import { TriangleAlert } from "lucide-react";
import { locate_paths } from "../../lib/bridge";
import { function_title, translate as T } from "../../lib/i18n";
import { CheckCircleFillIcon } from "../../layout/icons";
import { update_page } from "../../state/page_store";
import { with_result_view } from "../../state/tasks_slice";
import { task_outcome } from "../../tasks/outcome";
import type { FunctionTask } from "../../tasks/types";
import { result_mark, row_note } from "./task_summary";

export function ErrorMarkIcon({ size = 18 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill="currentColor" aria-hidden="true">
      <path d="M8 1a7 7 0 1 1 0 14A7 7 0 0 1 8 1zm0 1a6 6 0 1 0 0 12A6 6 0 0 0 8 2zm-.8 2.5h1.6l-.3 5H7.5zM8 10.6a1 1 0 1 1 0 2 1 1 0 0 1 0-2z" />
    </svg>
  );
}

const MARK_COLOUR = { error: "text-danger", warning: "text-warning", check: "text-success" };
export const NOTE_COLOUR = { "partly-failed": "text-warning", "all-ignored": "text-default-500", preview: "text-default-500" };

export function TaskRow({ task }: { task: FunctionTask }) {
  const outcome = task_outcome(task);
  const running = outcome === "running";
  const progress = task.progress ?? {};
  const note = row_note(task, T);
  const mark = result_mark(task);
  return (
    <div data-task-id={task.task_id} data-outcome={outcome} className="task-row flex items-center gap-3 rounded-xl bg-white/5 px-4 py-3">
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex items-center gap-2">
          <span className="task-title truncate">{function_title(task.the_function)}</span>
          <span className="text-xs text-default-400">({task.start_time})</span>
        </div>
        {running && progress.message && <span className="task-progress-text text-xs text-default-500">{T(progress.message)}</span>}
        {note.kind === "error" && <span className="task-error truncate text-xs text-danger">{note.text}</span>}
        {note.kind === "note" && (
          <span data-note={note.note.kind} className={`task-note truncate text-xs ${NOTE_COLOUR[note.note.kind]}`}>
            {note.note.text}
          </span>
        )}
        {note.kind === "destination" && (
          <button className="task-dest truncate text-left text-xs text-default-500 hover:underline" onClick={() => locate_paths([note.full])}>
            {note.shown}
          </button>
        )}
      </div>
      {running && (
        <CircularProgress
          size="sm"
          aria-label="progress"
          className="task-running"
          value={typeof progress.value === "number" ? progress.value : undefined}
          isIndeterminate={typeof progress.value !== "number"}
        />
      )}
      {!running && task.status?.result_read === false && <span className="unread-dot h-2 w-2 rounded-full bg-success-300" />}
      {!running && task.result && (
        <Button
          isIconOnly
          size="sm"
          variant="light"
          aria-label="result"
          data-action="open-result"
          className={MARK_COLOUR[mark]}
          onPress={() => {
            update_page("tasks", (tasks) => with_result_view(tasks, { selectedTaskId: task.task_id, showTaskResult: true }));
          }}
        >
          {mark === "error" ? <ErrorMarkIcon /> : mark === "warning" ? <TriangleAlert size={18} /> : <CheckCircleFillIcon size={18} />}
        </Button>
      )}
    </div>
  );
}
