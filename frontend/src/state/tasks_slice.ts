// The task tables: the file tasks the task list shows and the tool tasks of
// the Tools page, and which task's result is open. A record is never changed
// in place: each change puts a new record into its table.
import type { FunctionTask, TaskProgress, TaskStatus, TaskTable } from "../tasks/types";

export type TaskKind = "file" | "tool";

export interface TasksSlice {
  file: TaskTable;
  tool: TaskTable;
  selectedTaskId: string | null;
  showTaskResult: boolean;
}

export function initial_tasks(): TasksSlice {
  return { file: {}, tool: {}, selectedTaskId: null, showTaskResult: false };
}

export function kind_of(task_type: string): TaskKind {
  return task_type === "tool" ? "tool" : "file";
}

export function with_task(tasks: TasksSlice, kind: TaskKind, record: FunctionTask): TasksSlice {
  return { ...tasks, [kind]: { ...tasks[kind], [record.task_id]: record } };
}

/** The record with `fields` replaced; a task no longer in the table stays out. */
export function with_task_fields(tasks: TasksSlice, kind: TaskKind, id: string, fields: Partial<FunctionTask>): TasksSlice {
  const record = tasks[kind][id];
  if (!record) return tasks;
  return with_task(tasks, kind, { ...record, ...fields });
}

export function with_task_status(tasks: TasksSlice, kind: TaskKind, id: string, status: Partial<TaskStatus>): TasksSlice {
  const record = tasks[kind][id];
  return record ? with_task_fields(tasks, kind, id, { status: { ...record.status, ...status } }) : tasks;
}

export function with_task_progress(tasks: TasksSlice, kind: TaskKind, id: string, progress: TaskProgress): TasksSlice {
  const record = tasks[kind][id];
  return record ? with_task_fields(tasks, kind, id, { progress: { ...record.progress, ...progress } }) : tasks;
}

/** Showing a file task's result counts as reading it. */
export function with_result_read(tasks: TasksSlice, id: string): TasksSlice {
  const record = tasks.file[id];
  if (!record) return tasks;
  return with_task_status(tasks, "file", id, { result_read_times: (record.status.result_read_times ?? 0) + 1, result_read: true });
}

/** Which task's result is chosen, and whether its view is open. */
export function with_result_view(tasks: TasksSlice, view: Partial<Pick<TasksSlice, "selectedTaskId" | "showTaskResult">>): TasksSlice {
  return { ...tasks, ...view };
}
