import { describe, expect, it } from "vitest";
import type { FunctionTask } from "../../tasks/types";
import {
  check_tool_version,
  compare_versions,
  evaluate_version,
  install_tool,
  manual_links,
  type ToolRecord,
  type ToolsEnv,
  type ToolTaskCallbacks,
} from "./tools_logic";

describe("compare_versions", () => {
  it.each([
    ["12.1", "12.0.5", 1],
    ["12.0", "12.0.0", 0],
    ["1.2", "1.2.0", 0],
    ["12", "12.0", 0],
    ["12.0.1", "12.0", 1],
    ["12.5", "12", 1],
    ["9.9", "10.0", -1],
    ["12.16", "12.9", 1],
    ["1.2beta", "1.2", 0],
  ])("%s against %s", (a, b, want) => {
    expect(compare_versions(a, b)).toBe(want);
  });
});

describe("evaluate_version", () => {
  const record = (version: string | null, required?: { min?: string; max?: string }): ToolRecord => ({
    name: "tool.exe.t",
    version,
    required_bin_version: required ?? null,
  });
  it.each<[string, ToolRecord, unknown]>([
    ["unknown version: nothing to say", record(null), null],
    ["empty version: not available", record(""), { available: false }],
    ["no range", record("1.0"), { available: true }],
    ["inside the range", record("12.5", { min: "12.0", max: "13" }), { available: true, error: null, checking: false }],
    ["12 against min 12.0 is not too low", record("12", { min: "12.0" }), { available: true, error: null, checking: false }],
    [
      "too low",
      record("11.9", { min: "12.0", max: "" }),
      { available: true, error: "The installed version is too low: 11.9, at least 12.0 is required", checking: false },
    ],
    [
      "too high",
      record("12.5", { min: "", max: "12" }),
      { available: true, error: "The installed version is too high: 12.5, at most 12 is required", checking: false },
    ],
  ])("%s", (_name, r, want) => {
    expect(evaluate_version(r)).toEqual(want);
  });
  it("waits while a query or installation runs", () => {
    expect(evaluate_version({ ...record("1.0"), checking: true })).toBeNull();
    expect(evaluate_version({ ...record("1.0"), installing: true })).toBeNull();
  });
});

type Outcome = { kind: "done"; status?: string; message?: string; version?: unknown } | { kind: "error"; message: string } | { kind: "refused"; message: string };

/** A fake world: each action answers the next scripted outcome; every change and notice is recorded. */
function fake_env(script: { [action: string]: Outcome[] }) {
  const notices: string[] = [];
  const env: ToolsEnv = {
    async run_tool_task(_record, action, callbacks: ToolTaskCallbacks) {
      const outcome = script[action].shift()!;
      if (outcome.kind === "refused") throw new Error(outcome.message);
      const task = {
        result: { status: "ok", message: "", output: null },
      } as unknown as FunctionTask;
      callbacks.on_task_started?.(task);
      if (action === "install") callbacks.on_task_progress?.({ task, value: 50, message: "half" });
      setTimeout(() => {
        if (outcome.kind === "error") {
          task.result.status = "error";
          task.result.message = outcome.message;
          callbacks.on_task_error?.(task);
        } else {
          task.result.status = outcome.status ?? "ok";
          task.result.message = outcome.message ?? "";
          task.result.output = outcome.version === undefined ? null : { version: outcome.version };
          callbacks.on_task_done?.(task);
        }
      }, 0);
      return task;
    },
    update(record, changes) {
      Object.assign(record, changes);
    },
    title_of: (record) => String(record.name),
    notify_error: (title, message) => notices.push(`error: ${title}: ${message}`),
    notify_success: (title) => notices.push(`ok: ${title}`),
  };
  return { env, notices };
}

const settle = () => new Promise((r) => setTimeout(r, 5));

describe("check_tool_version", () => {
  it.each<[string, Outcome, Partial<ToolRecord>]>([
    ["a version", { kind: "done", version: "12.5" }, { version: "12.5", checking: false }],
    ["no version in the output", { kind: "done" }, { version: "", checking: false }],
    ["the script says error", { kind: "done", status: "error", message: "boom" }, { error: "Failed to get tool version: boom", checking: false, version: null }],
    ["the script throws", { kind: "error", message: "get_version failed: x" }, { error: "Failed to get tool version: get_version failed: x", checking: false }],
    ["the task cannot start", { kind: "refused", message: "No worker code loaded" }, { error: "Failed to get tool version: No worker code loaded", checking: false }],
  ])("%s", async (_name, outcome, want) => {
    const { env } = fake_env({ get_version: [outcome] });
    const record: ToolRecord = { name: "tool.exe.t", version: null, available: null };
    await check_tool_version(record, env);
    await settle();
    expect(record).toMatchObject(want);
  });

  it("does nothing while installing or once a version is known", async () => {
    const { env } = fake_env({ get_version: [] });
    for (const record of [
      { name: "a", installing: true },
      { name: "b", version: "1.0" },
      { name: "c", available: true },
    ] as ToolRecord[]) {
      await check_tool_version(record, env);
      expect(record.checking).toBeUndefined();
    }
  });
});

describe("install_tool", () => {
  it.each<[string, Outcome[], Outcome[], Partial<ToolRecord>, string[]]>([
    ["installed and found", [{ kind: "done" }], [{ kind: "done", version: "12.7" }], { installing: false, version: "12.7" }, ["ok: tool.exe.t"]],
    ["install script fails", [{ kind: "done", status: "error", message: "no network" }], [], { installing: false, version: "" }, ["error: tool.exe.t: no network"]],
    ["install throws", [{ kind: "error", message: "install failed: x" }], [], { installing: false }, ["error: tool.exe.t: install failed: x"]],
    ["install cannot start", [{ kind: "refused", message: "No worker code loaded" }], [], { installing: false }, ["error: tool.exe.t: No worker code loaded"]],
    ["version query after it fails", [{ kind: "done" }], [{ kind: "done", status: "error", message: "gone" }], { installing: false }, ["error: tool.exe.t: gone"]],
    [
      "installed yet no version: failed, not installed",
      [{ kind: "done" }],
      [{ kind: "done", version: "" }],
      { installing: false, version: "" },
      ["error: tool.exe.t: The tool still cannot be found after the installation."],
    ],
  ])("%s", async (_name, install, query, want, notices_want) => {
    const { env, notices } = fake_env({ install, get_version: query });
    const record: ToolRecord = { name: "tool.exe.t", version: "", available: false };
    await install_tool(record, env);
    expect(record).toMatchObject(want);
    expect(notices).toEqual(notices_want);
  });

  it("keeps the last progress report while it runs", async () => {
    const { env } = fake_env({ install: [{ kind: "done" }], get_version: [{ kind: "done", version: "1" }] });
    const record: ToolRecord = { name: "t", version: "" };
    const running = install_tool(record, env);
    expect(record.installing).toBe(true);
    expect(record.installProgress).toEqual({ value: 50, message: "half" });
    await running;
  });
});

describe("manual_links", () => {
  const record: ToolRecord = { name: "t", installation: { auto: false, manual: { en: { links: [{ url: "https://a", text: "A" }] } } } };
  it("answers only the current language's links", () => {
    expect(manual_links(record, "en")).toEqual([{ url: "https://a", text: "A" }]);
    expect(manual_links(record, "zh")).toEqual([]);
  });
});
