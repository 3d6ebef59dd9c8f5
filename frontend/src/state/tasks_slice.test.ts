import { describe, expect, it } from "vitest";
import type { FunctionTask } from "../tasks/types";
import { initial_tasks, with_result_read, with_task, with_task_fields, with_task_progress, with_task_status } from "./tasks_slice";

const record = (id: string) => ({ task_id: id, status: { running: false, result_read_times: 0, result_read: false }, progress: {} }) as unknown as FunctionTask;

describe("task records", () => {
  const start = with_task(with_task(initial_tasks(), "file", record("a")), "tool", record("t"));

  it.each([
    ["status", with_task_status(start, "file", "a", { running: true }), { status: { running: true, result_read_times: 0, result_read: false } }],
    ["progress", with_task_progress(start, "file", "a", { value: 40, message: "m" }), { progress: { value: 40, message: "m" } }],
    ["reading the result", with_result_read(with_result_read(start, "a"), "a"), { status: { running: false, result_read_times: 2, result_read: true } }],
    ["fields", with_task_fields(start, "file", "a", { start_time: "10:00" }), { start_time: "10:00" }],
  ])("a change of %s puts a new record into the table", (_what, after, want) => {
    expect(after.file.a).toMatchObject(want);
    expect(after.file.a).not.toBe(start.file.a);
    expect(start.file.a).toEqual(record("a"));
    expect(after.tool).toBe(start.tool);
  });

  it("a change of a task not in its table changes nothing", () => {
    expect(with_task_status(start, "file", "t", { running: true })).toBe(start);
    expect(with_result_read(start, "t")).toBe(start);
    expect(with_task_fields(start, "tool", "a", {})).toBe(start);
  });
});
