import { describe, expect, it } from "vitest";
import type { FunctionTask } from "./globals";
import { glance_tasks, task_badge } from "./nav";

const running: FunctionTask = { status: { running: true, result_read: false } };
const failed_unread: FunctionTask = { status: { running: false, result_read: false }, result: { status: "error" } };
const failed_read: FunctionTask = { status: { running: false, result_read: true }, result: { status: "error" } };
const done_unread: FunctionTask = { status: { running: false, result_read: false }, result: { status: "ok" } };

describe("task badge", () => {
  it.each([
    ["no tasks", [], "/", false, "none"],
    ["a running and an unread failed task", [running, failed_unread], "/", true, "running"],
    ["the same on the task list", [running, failed_unread], "/tasks", true, "none"],
    ["an unread failure before an unread success", [done_unread, failed_unread], "/tools", true, "failed"],
    ["an unread success", [done_unread, failed_read], "/settings", true, "finished"],
    ["only read results", [failed_read], "/", true, "none"],
  ])("%s", (_what, tasks, path, hasTasks, badge) => {
    const glance = glance_tasks(Object.fromEntries(tasks.map((t, i) => [`t${i}`, t])));
    expect(glance.hasTasks).toBe(hasTasks);
    expect(task_badge(glance, path)).toBe(badge);
  });
});
