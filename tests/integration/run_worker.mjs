// Runs one catalogue script the way the page's task runner does: the shared
// script and the entry's script in one document, `main` called with the
// action and a task object whose methods reach the back end through
// build/qm-invoke. Prints the task's result as JSON.
//
//   node run_worker.mjs <qm-invoke> <worker.js> <utils.js> <file|tool> <action name> <parameters JSON>
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import vm from "node:vm";

const [qm_invoke, worker_file, utils_file, task_type, action_name, params_json] = process.argv.slice(2);

const backend = spawn(qm_invoke, ["--keep-path", "--as-completed"], { stdio: ["pipe", "pipe", "inherit"] });
const waiting = new Map();
let next_id = 0;
createInterface({ input: backend.stdout }).on("line", (line) => {
  const answer = JSON.parse(line);
  const settle = waiting.get(answer.id);
  waiting.delete(answer.id);
  settle(answer);
});

function call(kind, body) {
  const id = next_id++;
  return new Promise((resolve, reject) => {
    waiting.set(id, (a) => ("ok" in a ? resolve(JSON.parse(a.ok)) : reject(new Error(a.err))));
    backend.stdin.write(JSON.stringify({ id, [kind]: body }) + "\n");
  });
}
const file_command = (command, params) =>
  call("file_function_command_invoke", { command, params: JSON.stringify(params ?? {}) });
const action = (name, params) => call("action_call", { action: name, params: JSON.stringify(params) });

const result = task_type === "tool"
  ? { status: "ok", message: "", output: null }
  : { status: "ok", message: "", output: null, path_results: [], counter: {
      path_not_exist: 0, dir: 0, file: 0, dir_ok: 0, file_ok: 0, dir_error: 0, file_error: 0, file_ignored: 0 } };
const counter = { walk: { path_index: 0, path_total: 0 } };
const progress = [];

async function walk_path(task_id, paths, depth, processor) {
  if (!task_id) throw new Error("Missing task id for walk_path");
  if (!paths || !paths.length) throw new Error("Missing input paths for walk_path");
  if (typeof processor !== "function") throw new Error("Missing process function for walk_path");
  if (depth === undefined || depth === null || depth < 0) depth = -1;
  const walk = counter.walk;
  if (depth === 0) return processor(paths);
  if (depth === 1) {
    walk.path_total = paths.length;
    walk.path_index += 1;
    for (const p of paths) await processor(p);
    return;
  }
  const visit = async (path, level) => {
    walk.path_index += 1;
    if (depth !== -1 && level > depth) return;
    const info = (await file_command("path.read", { path, list_sub_paths: true })).content;
    if (!info.is_exists) {
      result.counter.path_not_exist += 1;
      result.path_results.push({ status: "ignored", src_path: path, dest_paths: [], output: null, message: "Path does not exist" });
    } else if (info.is_dir) {
      // As the page's walk: a folder link met inside the walk is not entered.
      if (level > 1 && info.is_symlink) return;
      walk.path_total += info.sub_paths.length;
      for (const sub of info.sub_paths) await visit(sub, level + 1);
    } else if (info.is_file) {
      await processor(path);
    }
  };
  walk.path_total = paths.length;
  for (const p of paths) {
    try {
      await visit(p, 1);
    } catch (e) {
      result.counter.file_error += 1;
      result.path_results.push({ status: "error", src_path: p, dest_paths: [], output: null, message: e.message ?? String(e) });
    }
  }
}

const methods = {
  invoke: (command, params) => (task_type === "tool" ? action(command, params) : file_command(command, params)),
  get_language: () => "en",
  translate: (key, args) => (args || []).reduce((text, a, i) => text.split(`{${i}}`).join(String(a)), key),
  progress: async (value, message) => { progress.push({ value, message }); },
  walk_path,
};

// The frame's document holds the two scripts in this order, then exposes main.
const code = readFileSync(utils_file, "utf8") + "\n" + readFileSync(worker_file, "utf8") + "\nwindow.task_function_main=main;\n";
const frame = { console };
frame.window = frame;
vm.createContext(frame);
vm.runInContext(code, frame, { filename: worker_file });

let failure = null;
try {
  // The page loads the tool registry at start, before any task (file
  // commands that need a tool ask it).
  await action("load.tools", {});
  await frame.task_function_main({
    action: { name: action_name, parameters: JSON.parse(params_json) },
    task: { task_id: "1", methods, counter, result, matches: {} },
  });
} catch (e) {
  failure = `${action_name} failed: ${e}`;
}
backend.stdin.end();
process.stdout.write(JSON.stringify({ result, progress, failure }) + "\n");
