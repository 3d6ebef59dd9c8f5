// The Tools page's rules: version comparison and evaluation, the version
// query and the installation of one tool. The world (tasks, state, notices)
// comes in through a ToolsEnv; nothing here touches React or the bridge.
import type { FunctionTask } from "../../tasks/types";

export interface ToolInstallation {
  auto?: unknown;
  manual?: { [lang: string]: { links?: { url: string; text: string }[] } };
}

export interface ToolRecord {
  name: string;
  func_type?: string;
  profile?: { title?: unknown; summary?: unknown; website?: string };
  required_bin_version?: { min?: string; max?: string } | null;
  installation?: ToolInstallation | null;
  available?: boolean | null;
  version?: string | null;
  installing?: boolean;
  checking?: boolean;
  checked?: boolean;
  error?: string | null;
  installProgress?: { value?: number; message?: string };
  [key: string]: unknown;
}

export interface ToolTaskCallbacks {
  on_task_started?: (task: FunctionTask) => void;
  on_task_progress?: (report: { task: FunctionTask; value: number; message: string }) => void;
  on_task_error?: (task: FunctionTask) => void;
  on_task_done?: (task: FunctionTask) => void;
}

export interface ToolsEnv {
  /** Starts a tool task; a rejection means it could not be started. */
  run_tool_task(record: ToolRecord, action_name: "get_version" | "install", callbacks: ToolTaskCallbacks): Promise<unknown>;
  /** Records the changes of the tool (the page keeps them; its row draws them). */
  update(record: ToolRecord, changes: Partial<ToolRecord>): void;
  title_of(record: ToolRecord): string;
  notify_error(title: string, message: string): void;
  notify_success(title: string): void;
}

function part_number(part: string | undefined): number {
  const digits = /^\d+/.exec(part ?? "");
  return digits ? Number(digits[0]) : 0;
}

/**
 * 1, -1 or 0. Versions are compared part by part as numbers from their
 * leading digits; a missing part counts as 0, so "1.2" equals "1.2.0".
 */
export function compare_versions(a: string, b: string): number {
  const pa = String(a).split(".");
  const pb = String(b).split(".");
  const count = Math.max(pa.length, pb.length);
  for (let i = 0; i < count; i++) {
    const x = part_number(pa[i]);
    const y = part_number(pb[i]);
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

/** What a known version means for the record: availability and the range error. */
export function evaluate_version(record: ToolRecord): Partial<ToolRecord> | null {
  if (record.checking || record.installing) return null;
  const version = record.version;
  if (version === null || version === undefined) return null;
  if (version === "") return { available: false };
  const required = record.required_bin_version;
  if (!required) return { available: true };
  let error = "";
  const min = required.min ?? "";
  const max = required.max ?? "";
  if (min && compare_versions(version, min) === -1) {
    error = `The installed version is too low: ${version}, at least ${min} is required`;
  }
  if (max && compare_versions(version, max) === 1) {
    error = `The installed version is too high: ${version}, at most ${max} is required`;
  }
  return { available: true, error: error || null, checking: false };
}

function output_version(task: FunctionTask): string {
  const output = task.result?.output as { version?: unknown } | null | undefined;
  return typeof output?.version === "string" ? output.version : "";
}

function failure_text(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

export async function check_tool_version(record: ToolRecord, env: ToolsEnv): Promise<void> {
  if (record.available || record.checking || record.installing || record.version) return;
  env.update(record, { checking: true });
  const failed = (message: string) => env.update(record, { error: `Failed to get tool version: ${message}`, checking: false });
  try {
    await env.run_tool_task(record, "get_version", {
      on_task_started: () => env.update(record, { checking: true }),
      on_task_done: (task) => {
        if (task.result.status === "error") failed(task.result.message);
        else env.update(record, { version: output_version(task), checking: false });
      },
      on_task_error: (task) => failed(task.result.message),
    });
  } catch (failure) {
    failed(failure_text(failure));
  }
}

/** Runs one tool task to its end: the finished task, or the reason it failed. */
function run_to_end(record: ToolRecord, action: "get_version" | "install", env: ToolsEnv, callbacks: ToolTaskCallbacks = {}) {
  return new Promise<{ ok: true; task: FunctionTask } | { ok: false; message: string }>((resolve) => {
    env
      .run_tool_task(record, action, {
        ...callbacks,
        on_task_done: (task) =>
          resolve(task.result.status === "error" ? { ok: false, message: task.result.message } : { ok: true, task }),
        on_task_error: (task) => resolve({ ok: false, message: task.result.message }),
      })
      .catch((failure) => resolve({ ok: false, message: failure_text(failure) }));
  });
}

export async function install_tool(record: ToolRecord, env: ToolsEnv): Promise<void> {
  if (record.installing || record.checking) return;
  const title = env.title_of(record);
  env.update(record, { installing: true });
  const installed = await run_to_end(record, "install", env, {
    on_task_started: () => env.update(record, { installing: true, installProgress: { value: 0, message: "" } }),
    on_task_progress: ({ value, message }) => env.update(record, { installProgress: { value, message } }),
  });
  if (!installed.ok) {
    env.notify_error(title, installed.message);
    env.update(record, { installing: false });
    return;
  }
  const queried = await run_to_end(record, "get_version", env);
  if (!queried.ok) {
    env.notify_error(title, queried.message);
    env.update(record, { installing: false });
    return;
  }
  const version = output_version(queried.task);
  if (!version) {
    // The script said it installed the tool, yet no version answers: not installed.
    env.notify_error(title, "The tool still cannot be found after the installation.");
    env.update(record, { installing: false, version: "" });
    return;
  }
  env.update(record, { installing: false, version });
  env.notify_success(title);
}

/** The manual links for a language; none when that language has none. */
export function manual_links(record: ToolRecord, lang: string): { url: string; text: string }[] {
  const links = record.installation?.manual?.[lang]?.links;
  return Array.isArray(links) ? links : [];
}

export function is_manual(record: ToolRecord): boolean {
  return record.installation?.auto === false;
}
