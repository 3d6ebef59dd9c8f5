// The task runner: runs one catalogue entry's script as a task. It reads the
// entry's script and the shared script of its kind, starts a hidden frame that
// runs both and calls the script's `main` with the action and a task object,
// serves the frame's requests, and when `main` settles takes the script's
// result, decides how the task is shown and removes the frame. The record in
// the task table is replaced by a copy at each change the runner makes, so the
// page watches the table instead of the record.
import { kind_of, with_task, with_task_fields, type TaskKind, type TasksSlice } from "../state/tasks_slice";
import { FRAME_START, type FlatTranslations, type FrameOutcome, type FramePage, type FrameStart } from "./frame_protocol";
import { compute_display_status, type Translate } from "./outcome";
import type {
  CatalogueEntry,
  FunctionTask,
  PathReadInfo,
  PathResult,
  TaskMethods,
  TaskResult,
} from "./types";
import { make_walk_path } from "./walk";

/** A frame being prepared for one task (see frame.ts for the page's own). */
export interface TaskFrame {
  /** The interface root drawn into the task's container. */
  root: unknown;
  /** Runs the task in the frame, serving its requests through `page`; answers how `main` settled. */
  run(start: FrameStart, page: FramePage): Promise<FrameOutcome>;
  /** Removes the frame and its container. */
  remove(): void;
}

/** The task tables: read as they are now, changed by a function of the tables. */
export interface TaskTables {
  get(): TasksSlice;
  update(change: (tasks: TasksSlice) => TasksSlice): void;
}

export interface RunnerEnv {
  tasks: TaskTables;
  /** A router command or built-in action through "action_call". */
  call_action(command: string, params: unknown): Promise<any>;
  /** A router command through the command gate of file-function scripts. */
  invoke_file_function_command(command: string, params?: unknown): Promise<any>;
  get_lang(): string;
  translate: Translate;
  /** The flat-key translations a frame looks its texts up in (see translate_flat). */
  flat_translations(): FlatTranslations | null;
  /** Creates the container "function-worker-<id>" and its frame, not yet loaded. */
  open_frame(container_id: string): TaskFrame;
}

export interface RunTaskOptions {
  task_type: string;
  the_function: CatalogueEntry;
  action_name: string;
  action_params?: unknown;
  on_task_started?: (task: FunctionTask) => void;
  on_task_progress?: (report: { task: FunctionTask; value: number; message: string }) => void;
  on_task_error?: (task: FunctionTask) => void;
  on_task_done?: (task: FunctionTask) => void;
}

/** Milliseconds since the epoch, then random hexadecimal digits: never an array index. */
export function new_task_id(): string {
  return `${Date.now()}${Math.random().toString(16).slice(2)}`;
}

export function result_template(task_type: string): TaskResult {
  const result: TaskResult = { status: "ok", message: "", output: null };
  if (task_type === "tool") return result;
  return {
    ...result,
    path_results: [],
    counter: { path_not_exist: 0, dir: 0, file: 0, dir_ok: 0, file_ok: 0, dir_error: 0, file_error: 0, file_ignored: 0 },
  };
}

/** The one script the frame runs: the shared script, the entry's script, then `main` made reachable. */
export function frame_script(utils_code: string, code: string): string {
  return `${utils_code}\n${code}\nwindow.task_function_main=main;\n`;
}

export function error_text(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  try {
    return JSON.stringify(failure) ?? String(failure);
  } catch {
    return String(failure);
  }
}

async function read_script(env: RunnerEnv, file: string | undefined): Promise<string> {
  const answer = await env.call_action("file.read", { input_file: file ?? "", format: "text" });
  const content = answer?.content;
  return typeof content === "string" ? content : "";
}

/** The walk of a task's methods over `read_path`, the "path.read" content of one path. */
export function make_task_walk(find_task: (id: string) => FunctionTask | undefined, read_path: (path: string) => Promise<unknown>) {
  return make_walk_path({
    find_task,
    read_path: async (path) => ((await read_path(path)) ?? {}) as PathReadInfo,
  });
}

/** What the page does for the task's frame: a task's commands go where its kind says, the walk's listings through the gate. */
function frame_page(env: RunnerEnv, record: FunctionTask, options: RunTaskOptions): FramePage {
  const is_tool = record.task_type === "tool";
  return {
    invoke: (command, params) => (is_tool ? env.call_action(command, params) : env.invoke_file_function_command(command, params)),
    read_path: async (path) => (await env.invoke_file_function_command("path.read", { path, list_sub_paths: true }))?.content ?? {},
    progress: (value, message, counter) => {
      adopt_counter(record, counter);
      publish(env, record);
      options.on_task_progress?.({ task: record, value: value as number, message: message as string });
    },
  };
}

/** The same methods on the page's side, for the record (the script gets its frame's own). */
function make_methods(env: RunnerEnv, record: FunctionTask, kind: TaskKind, options: RunTaskOptions): TaskMethods {
  const page = frame_page(env, record, options);
  return {
    invoke: (command, params) => page.invoke(command, params),
    get_language: () => env.get_lang(),
    translate: (key, args = []) => env.translate(key, Array.isArray(args) ? args : [], false),
    progress: async (value, message) => {
      options.on_task_progress?.({ task: record, value, message });
    },
    walk_path: make_task_walk((id) => env.tasks.get()[kind][id], page.read_path),
  };
}

function is_object(value: unknown): value is { [key: string]: unknown } {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The walk's progress as the frame reports it, into the runner's record. */
function adopt_counter(record: FunctionTask, counter: unknown): void {
  const walk = is_object(counter) && is_object(counter.walk) ? counter.walk : undefined;
  if (!walk) return;
  for (const key of ["path_index", "path_total"] as const) {
    if (typeof walk[key] === "number") record.counter.walk[key] = walk[key] as number;
  }
}

/** The script's result, into the runner's record (the table gets a copy when the task ends). */
function adopt_result(record: FunctionTask, result: unknown): void {
  if (!is_object(result)) return;
  const target = record.result as unknown as { [key: string]: unknown };
  for (const key of Object.keys(target)) delete target[key];
  Object.assign(target, result);
}

/** What the runner changes of a record, copied for the task table. */
function runner_fields(record: FunctionTask): Partial<FunctionTask> {
  const result = { ...record.result };
  if (Array.isArray(result.path_results)) result.path_results = result.path_results.map((path) => ({ ...path }));
  if (result.counter) result.counter = { ...result.counter };
  return { result, counter: { walk: { ...record.counter.walk } }, worker: record.worker };
}

/** Puts the runner's changes of the record into its table. */
function publish(env: RunnerEnv, record: FunctionTask): void {
  const kind = kind_of(record.task_type);
  env.tasks.update((tasks) => with_task_fields(tasks, kind, record.task_id, runner_fields(record)));
}

/** Asks for the home-relative forms of the result paths; the table has them once they all arrived. */
function request_relative_paths(env: RunnerEnv, record: FunctionTask): void {
  const paths: PathResult[] = Array.isArray(record.result.path_results) ? record.result.path_results : [];
  const requests: Promise<unknown>[] = [];
  for (const path of paths) {
    if (typeof path?.src_path === "string" && path.src_path) {
      requests.push(
        env
          .call_action("path.relative.with_home_dir", { input_paths: [path.src_path] })
          .then((answer) => {
            path.rel_src_path = answer?.content?.[0];
          })
          .catch((failure) => console.error("Failed to get relative src path:", failure)),
      );
    }
    if (Array.isArray(path?.dest_paths) && path.dest_paths.length > 0) {
      requests.push(
        env
          .call_action("path.relative.with_home_dir", { input_paths: path.dest_paths })
          .then((answer) => {
            path.rel_dest_paths = answer?.content;
          })
          .catch((failure) => console.error("Failed to get relative dest paths:", failure)),
      );
    }
  }
  if (requests.length > 0) void Promise.allSettled(requests).then(() => publish(env, record));
}

export async function run_function_task(options: RunTaskOptions, env: RunnerEnv): Promise<FunctionTask> {
  const task_id = new_task_id();
  const task_type = options.task_type;
  const kind = kind_of(task_type);
  const the_function = options.the_function;
  const record = {
    task_id,
    task_type,
    function_name: the_function?.name,
    the_function,
    status: { running: false, result_read_times: 0, result_read: false },
    progress: {},
    start_time: new Date().toLocaleTimeString(),
    action: { name: options.action_name, parameters: options.action_params },
    result: result_template(task_type),
    counter: { walk: { path_index: 0, path_total: 0 } },
  } as unknown as FunctionTask;
  record.methods = make_methods(env, record, kind, options);
  env.tasks.update((tasks) => with_task(tasks, kind, { ...record, status: { ...record.status }, ...runner_fields(record) }));

  // A task whose scripts cannot be read ends here, shown as failed.
  const fail_to_load = (message: string): never => {
    record.result.status = "error";
    record.result.message = message;
    record.result.displayStatus = compute_display_status(record.result, env.translate);
    publish(env, record);
    throw new Error(message);
  };
  let code = "";
  try {
    code = await read_script(env, the_function?.worker_file);
  } catch (failure) {
    fail_to_load(`Failed to read worker code: ${error_text(failure)}`);
  }
  if (!code) fail_to_load("No worker code loaded");
  let utils_code = "";
  try {
    utils_code = await read_script(env, the_function?.worker_utils_file);
  } catch (failure) {
    fail_to_load(`Failed to read worker utils code: ${error_text(failure)}`);
  }

  const containerId = `function-worker-${task_id}`;
  const frame = env.open_frame(containerId);
  let ended = false;
  const end = (error?: string) => {
    if (ended) return;
    ended = true;
    if (error !== undefined) {
      record.result.status = "error";
      record.result.message = error;
    }
    record.result.displayStatus = compute_display_status(record.result, env.translate);
    publish(env, record);
    request_relative_paths(env, record);
    if (error !== undefined) options.on_task_error?.(record);
    else options.on_task_done?.(record);
    frame.remove();
  };
  record.worker = {
    code,
    utils_code,
    containerId,
    root: frame.root,
    unmount: () => frame.remove(),
    on_error: options.on_task_error,
    on_done: options.on_task_done,
  };
  publish(env, record);
  options.on_task_started?.(record);

  const start: FrameStart = {
    type: FRAME_START,
    script: frame_script(utils_code, code),
    action: record.action,
    task_id,
    counter: record.counter,
    result: record.result,
    matches: the_function?.matches,
    language: env.get_lang(),
    translations: env.flat_translations(),
  };
  const settle = (outcome: FrameOutcome) => {
    adopt_result(record, outcome.result);
    adopt_counter(record, outcome.counter);
    if (outcome.no_main) return end("Handler function not found in worker code after max attempts");
    if (outcome.failure === undefined) return end();
    const message = `${record.action.name} failed: ${outcome.failure}`;
    console.error(message);
    end(message);
  };
  frame
    .run(start, frame_page(env, record, options))
    .then(settle)
    .catch((failure) => end(`${record.action.name} failed: ${String(failure)}`));
  return record;
}
