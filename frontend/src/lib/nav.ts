// What the navigation column shows of the file tasks, taken when it is drawn.
import type { FunctionTask } from "./globals";

export type TaskBadge = "none" | "running" | "failed" | "finished";

export interface TaskGlance {
  hasTasks: boolean;
  running: boolean;
  unreadFailed: boolean;
  unreadFinished: boolean;
}

export function glance_tasks(tasks: { [id: string]: FunctionTask } | undefined): TaskGlance {
  const list = Object.values(tasks ?? {});
  const unread = (status: string) =>
    list.some((task) => task?.result?.status === status && task?.status?.result_read === false);
  return {
    hasTasks: list.length > 0,
    running: list.some((task) => task?.status?.running === true),
    unreadFailed: unread("error"),
    unreadFinished: unread("ok"),
  };
}

/** The badge form, by precedence: running, then an unread failure, then an unread success. */
export function task_badge(glance: TaskGlance, pathname: string): TaskBadge {
  if (pathname === "/tasks") return "none";
  if (glance.running) return "running";
  if (glance.unreadFailed) return "failed";
  if (glance.unreadFinished) return "finished";
  return "none";
}
