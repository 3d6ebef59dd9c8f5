// What the navigation column shows of the file tasks, taken when it is drawn.
import { glance_task_table, type TaskGlanceable, type TasksGlance } from "../tasks/outcome";

export type TaskBadge = "none" | "running" | "failed" | "finished";

export type TaskGlance = TasksGlance;

/** Judged as the task rows judge them, so the badge and the rows always agree. */
export function glance_tasks(tasks: { [id: string]: TaskGlanceable } | undefined): TaskGlance {
  return glance_task_table(tasks);
}

/** The badge form, by precedence: running, then an unread failure, then an unread success. */
export function task_badge(glance: TaskGlance, pathname: string): TaskBadge {
  if (pathname === "/tasks") return "none";
  if (glance.running) return "running";
  if (glance.unreadFailed) return "failed";
  if (glance.unreadFinished) return "finished";
  return "none";
}
