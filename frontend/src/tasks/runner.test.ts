import vm from "node:vm";
import { describe, expect, it, vi } from "vitest";
import { create_store } from "../state/store";
import { initial_tasks } from "../state/tasks_slice";
import { serve_task_frame } from "./frame";
import { host_task } from "./frame_host";
import type { Port } from "./frame_protocol";
import { result_template, run_function_task, type RunnerEnv, type RunTaskOptions } from "./runner";
import type { FunctionTask, TaskTable } from "./types";

// A back end of files and commands, and frames that run the script text in a
// fresh global of their own, as the page's hidden frame does.
function fake_env(files: { [path: string]: string }, commands: { [name: string]: (params: any) => unknown } = {}) {
  const tasks = create_store(initial_tasks());
  const calls: { via: string; command: string; params: unknown }[] = [];
  const frames: { id: string; script?: string; removed: boolean }[] = [];
  const answer = async (via: string, command: string, params: any) => {
    calls.push({ via, command, params });
    if (command === "file.read") {
      const content = files[params.input_file];
      if (content === undefined) throw `File not found: '${params.input_file}'`;
      return { status: "ok", message: "", output_paths: [], content };
    }
    if (command === "path.relative.with_home_dir") return { content: params.input_paths.map((p: string) => p.replace("/home/u", "~")) };
    const handler = commands[command];
    if (!handler) throw `Unknown command: ${command}`;
    return { status: "ok", message: "", output_paths: [], content: handler(params) };
  };
  const env: RunnerEnv = {
    tasks,
    call_action: (command, params) => answer("action_call", command, params),
    invoke_file_function_command: (command, params) => answer("file_function_command_invoke", command, params ?? {}),
    get_lang: () => "zh",
    translate: (key, args = [], nested = true) => `${nested ? "N" : "F"}:${key}${args.length ? `(${args.join(",")})` : ""}`,
    flat_translations: () => ({ "k.x": "X {0}", group: null }),
    open_frame: (id) => {
      const frame = { id, script: undefined as string | undefined, removed: false };
      frames.push(frame);
      return {
        root: id,
        remove: () => {
          frame.removed = true;
        },
        // The frame's host in a fresh global of its own, talking to the page
        // through a real message channel, as the sandboxed frame does.
        run: (start, page) => {
          frame.script = start.script;
          const channel = new MessageChannel();
          const outcome = serve_task_frame(channel.port1 as unknown as Port, page);
          const global: any = { console, setTimeout };
          global.window = global;
          const run_script = (code: string) => vm.runInNewContext(code, global);
          host_task(structuredClone(start), channel.port2 as unknown as Port, run_script, global);
          return outcome;
        },
      };
    },
  };
  return {
    env,
    tasks,
    get file_tasks(): TaskTable {
      return tasks.get().file;
    },
    get tool_tasks(): TaskTable {
      return tasks.get().tool;
    },
    calls,
    frames,
  };
}

const ENTRY = { name: "file.demo", worker_file: "/c/demo/worker.js", worker_utils_file: "/c/_utils/file.js", matches: { extensions: ["*"] } };
const UTILS = "function ok_path(p, d) { return { status: 'ok', src_path: p, dest_paths: d, output: null, message: '' }; }";

/** Waits until the task has ended, then for the relative-path requests that follow its end. */
async function ended(seen: string[]): Promise<void> {
  await vi.waitFor(() => expect(seen.some((s) => s === "done" || s.startsWith("error:"))).toBe(true), { timeout: 5000 });
  await new Promise((resolve) => setTimeout(resolve, 20));
}

function callbacks() {
  const seen: string[] = [];
  const options: Partial<RunTaskOptions> = {
    on_task_started: (task) => seen.push(`started:${task.task_id === undefined ? "?" : "id"}`),
    on_task_progress: ({ value, message }) => seen.push(`progress:${value}:${message}`),
    on_task_error: (task) => seen.push(`error:${task.result.message}`),
    on_task_done: () => seen.push("done"),
  };
  return { seen, options };
}

async function run(worker: string | null, utils: string | null = UTILS, task_type = "file") {
  const files: { [path: string]: string } = {};
  if (worker !== null) files[ENTRY.worker_file] = worker;
  if (utils !== null) files[ENTRY.worker_utils_file] = utils;
  const fake = fake_env(files, { "path.read": (p) => ({ is_exists: false, path: p.path }), "text.echo": (p) => p });
  const { seen, options } = callbacks();
  const started = run_function_task(
    { task_type, the_function: ENTRY, action_name: "main", action_params: { input_paths: ["/home/u/a.png"] }, ...options },
    fake.env,
  );
  return { fake, seen, started };
}

describe("scripts that cannot be read", () => {
  it.each([
    ["a missing worker", null, UTILS, "Failed to read worker code: File not found: '/c/demo/worker.js'"],
    ["an empty worker", "", UTILS, "No worker code loaded"],
    ["a missing shared script", "async function main() {}", null, "Failed to read worker utils code: File not found: '/c/_utils/file.js'"],
  ])("%s leaves a failed record, no frame and no callback", async (_name, worker, utils, message) => {
    const { fake, seen, started } = await run(worker, utils);
    await expect(started).rejects.toThrow(message);
    const [task] = Object.values(fake.file_tasks);
    expect(task.result.status).toBe("error");
    expect(task.result.message).toBe(message);
    expect(task.result.displayStatus).toEqual({ isError: true, isOk: false, errorMessage: `F:${message}` });
    expect(fake.frames).toEqual([]);
    expect(seen).toEqual([]);
  });

  it("an empty shared script is accepted", async () => {
    const { seen, started } = await run("async function main() {}", "");
    await started;
    await ended(seen);
    expect(seen).toEqual(["started:id", "done"]);
  });
});

describe("a running script", () => {
  it("gets the action and the task, records path results, and ends shown as done", async () => {
    const worker = `
      async function main({ action, task }) {
        await task.methods.progress(50, "half");
        const echoed = await task.methods.invoke("text.echo", { text: "</script><b>still code</b>" });
        task.result.output = { echoed: echoed.content.text, lang: task.methods.get_language(), t: task.methods.translate("k.x", ["a"]) };
        task.result.path_results.push(ok_path(action.parameters.input_paths[0], ["/home/u/out.png"]));
        task.result.counter.file_ok += 1;
      }`;
    const { fake, seen, started } = await run(worker);
    const task = await started;
    await ended(seen);
    expect(seen).toEqual(["started:id", "progress:50:half", "done"]);
    expect(task.result.output).toEqual({ echoed: "</script><b>still code</b>", lang: "zh", t: "X a" });
    expect(task.result.displayStatus).toEqual({ isError: false, isOk: true, errorMessage: "" });
    expect(task.result.path_results![0]).toMatchObject({ rel_src_path: "~/a.png", rel_dest_paths: ["~/out.png"] });
    expect(fake.frames).toHaveLength(1);
    expect(fake.frames[0].id).toBe(`function-worker-${task.task_id}`);
    expect(fake.frames[0].removed).toBe(true);
    expect(fake.frames[0].script).toBe(`${UTILS}\n${worker}\nwindow.task_function_main=main;\n`);
    const echo = fake.calls.find((call) => call.command === "text.echo")!;
    expect(echo.via).toBe("file_function_command_invoke");
  });

  it("a tool task's commands go through action_call", async () => {
    const { fake, seen, started } = await run(`async function main({ task }) { await task.methods.invoke("text.echo", {}); }`, UTILS, "tool");
    await started;
    await ended(seen);
    expect(fake.calls.find((call) => call.command === "text.echo")!.via).toBe("action_call");
    expect(Object.keys(fake.tool_tasks)).toHaveLength(1);
    expect(Object.keys(fake.file_tasks)).toHaveLength(0);
  });

  it.each([
    ["a rejected promise", "async function main() { throw new Error('boom'); }", "main failed: Error: boom"],
    ["a throw before any promise", "function main() { throw 'sync'; }", "main failed: sync"],
    ["no main", "var nothing = 1;", "Handler function not found in worker code after max attempts"],
    ["a syntax error", "async function main( {", "Handler function not found in worker code after max attempts"],
  ])("%s ends the task as failed", async (_name, worker, message) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { fake, seen, started } = await run(worker);
    const task = await started;
    await ended(seen); // a missing `main` is looked for 20 more times, 50 ms apart
    expect(seen).toEqual(["started:id", `error:${message}`]);
    expect(task.result).toMatchObject({ status: "error", message, displayStatus: { isError: true, errorMessage: `F:${message}` } });
    expect(fake.frames[0].removed).toBe(true);
  });

  it("a walk inside a script records a missing path", async () => {
    const worker = `async function main({ action, task }) {
      await task.methods.walk_path(task.task_id, action.parameters.input_paths, -1, async () => {});
    }`;
    const { seen, started } = await run(worker);
    const task: FunctionTask = await started;
    await ended(seen);
    expect(task.result.counter!.path_not_exist).toBe(1);
    expect(task.result.displayStatus!.isOk).toBe(true);
  });
});

it("tasks started in a row get distinct ids, in start order", async () => {
  const fake = fake_env({ [ENTRY.worker_file]: "async function main() {}", [ENTRY.worker_utils_file]: "" });
  const ids: string[] = [];
  for (let i = 0; i < 3; i++) ids.push((await run_function_task({ task_type: "file", the_function: ENTRY, action_name: "main" }, fake.env)).task_id);
  expect(new Set(ids).size).toBe(3);
  expect(Object.keys(fake.file_tasks)).toEqual(ids);
  expect(ids.every((id) => !/^\d+$/.test(id) || id.length > 10)).toBe(true);
});

describe("the frame's port", () => {
  it("a tool task's walk lists its paths through the gate, its commands through action_call", async () => {
    const worker = `async function main({ task }) {
      await task.methods.walk_path(task.task_id, ["/home/u/x"], -1, async () => {});
      await task.methods.invoke("text.echo", {});
    }`;
    const { fake, seen, started } = await run(worker, UTILS, "tool");
    await started;
    await ended(seen);
    const via = fake.calls.filter((c) => c.command !== "file.read").map((c) => `${c.via}:${c.command}`);
    expect(via.slice(0, 2)).toEqual(["file_function_command_invoke:path.read", "action_call:text.echo"]);
  });

  it("answers only the task's own requests", async () => {
    const channel = new MessageChannel();
    const asked: unknown[] = [];
    const page = {
      invoke: async (command: string, params: unknown) => (asked.push([command, params]), "answer"),
      read_path: async () => ({}),
      progress: () => {},
    };
    const outcome = serve_task_frame(channel.port1 as unknown as Port, page);
    const answers: unknown[] = [];
    channel.port2.onmessage = (event) => answers.push(event.data);
    for (const message of [
      { type: "config_call", id: 1, scope: "ui", action: "get_all" },
      { type: "invoke", id: 2, command: 5 },
      { type: "read_path", id: 3, path: ["/"] },
      { type: "invoke", id: 4, command: "text.echo", params: { a: 1 } },
    ]) {
      channel.port2.postMessage(message);
    }
    await vi.waitFor(() => expect(answers).toHaveLength(3));
    expect(answers).toEqual([
      { id: 2, err: "Invalid command" },
      { id: 3, err: "Invalid path" },
      { id: 4, ok: "answer" },
    ]);
    expect(asked).toEqual([["text.echo", { a: 1 }]]);
    channel.port2.postMessage({ type: "end", result: { status: "ok" }, counter: null });
    await expect(outcome).resolves.toMatchObject({ result: { status: "ok" }, no_main: false });
    channel.port2.close();
  });

  it("a result the port cannot carry as it is arrives in its JSON form", async () => {
    const worker = `async function main({ task }) { task.result.output = { n: 1, f() {} }; }`;
    const { seen, started } = await run(worker);
    const task = await started;
    await ended(seen);
    expect(task.result.output).toEqual({ n: 1 });
    expect(task.result.displayStatus!.isOk).toBe(true);
  });
});

it("the task table gets a new record at each change, and the one it had stays as it was", async () => {
  const worker = `async function main({ action, task }) {
    await task.methods.progress(50, "half");
    task.result.path_results.push(ok_path(action.parameters.input_paths[0], ["/home/u/out.png"]));
  }`;
  const { fake, seen, started } = await run(worker);
  const records: FunctionTask[] = [];
  fake.tasks.subscribe(() => records.push(Object.values(fake.file_tasks)[0]));
  const first = Object.values(fake.file_tasks)[0];
  await started;
  await ended(seen);
  expect(first.result).toEqual(result_template("file"));
  expect(new Set(records).size).toBe(records.length);
  const last = records[records.length - 1];
  expect(last.result.displayStatus).toEqual({ isError: false, isOk: true, errorMessage: "" });
  expect(last.result.path_results![0]).toMatchObject({ src_path: "/home/u/a.png", rel_dest_paths: ["~/out.png"] });
  expect(last.worker?.containerId).toBe(`function-worker-${last.task_id}`);
});
