// Shared helpers of the file functions. The task runner places this script
// in front of each function's worker.js, in the same frame.

// The extensions the back end's image loader reads (lower case), the same as
// the image functions' "extensions".
const IMAGE_EXTENSIONS = new Set(["png", "jpeg", "jpg", "bmp", "gif", "tiff", "tif", "webp", "tga", "qoi", "ico",
  "hdr", "exr", "dds", "pnm", "farbfeld"]);

// Runs one router command; an answer with status "error" is thrown.
async function run_command(task, command, params) {
  const answer = await task.methods.invoke(command, params || {});
  if (answer && answer.status === "error") {
    throw new Error(answer.message || command + " failed");
  }
  return answer;
}

function error_text(e) {
  return e && e.message ? e.message : String(e);
}

// The selected paths of the action "main".
function input_paths(action) {
  const paths = action.parameters && action.parameters.input_paths;
  return Array.isArray(paths) ? paths.filter((p) => typeof p === "string" && p !== "") : [];
}

// A text parameter, or the fallback when it is missing or not a text.
function text_param(action, name, fallback) {
  const value = action.parameters && action.parameters[name];
  return typeof value === "string" ? value : fallback;
}

// A whole-number parameter, or the fallback when it is missing or not a number.
function int_param(action, name, fallback) {
  const value = action.parameters && action.parameters[name];
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) ? Math.trunc(n) : fallback;
}

// The path without its trailing slashes ("/" stays "/").
function without_trailing_slash(path) {
  let p = path;
  while (p.length > 1 && p.endsWith("/")) p = p.slice(0, -1);
  return p;
}

// Folder, name, stem and extension of a path text. A leading dot starts no
// extension (".profile" has none); a trailing "/" is ignored.
function split_path(path) {
  const p = without_trailing_slash(path);
  const slash = p.lastIndexOf("/");
  const dir = slash < 0 ? "" : slash === 0 ? "/" : p.slice(0, slash);
  const name = slash < 0 ? p : p.slice(slash + 1);
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot + 1) : "";
  return { dir, name, stem, ext };
}

function join_path(dir, name) {
  if (dir === "") return name;
  return dir.endsWith("/") ? dir + name : dir + "/" + name;
}

// A name that stays inside its folder: one path component, not "." or "..".
function is_plain_name(name) {
  return typeof name === "string" && name !== "" && name !== "." && name !== ".." &&
    !name.includes("/") && !name.includes("\0");
}

// Appends one path result and keeps the counters of the task's result.
function add_path_result(task, status, src_path, dest_paths, message, is_dir, output) {
  task.result.path_results.push({
    status,
    src_path,
    dest_paths: dest_paths || [],
    output: output === undefined ? null : output,
    message: message || "",
  });
  const counter = task.result.counter;
  const kind = is_dir ? "dir" : "file";
  counter[kind] += 1;
  if (status === "ok") counter[kind + "_ok"] += 1;
  else if (status === "error") counter[kind + "_error"] += 1;
  else if (!is_dir) counter.file_ignored += 1;
}

// Reports how far the task's walk has come, with a message key.
function report_walk_progress(task, message) {
  const walk = task.counter.walk;
  const value = walk.path_total > 0 ? Math.min(100, Math.round((walk.path_index * 100) / walk.path_total)) : 0;
  return task.methods.progress(value, message);
}

// Walks the selected paths (not into folders) with the task's progress
// under `message`. A path that does not exist is "ignored"; for one that does,
// `step(path, info)` runs with path.read's answer and adds its own results,
// and whatever it throws becomes the path's "error".
async function walk_existing_paths(task, paths, message, step) {
  await task.methods.walk_path(task.task_id, paths, 1, async (path) => {
    await report_walk_progress(task, message);
    let is_dir = false;
    try {
      const info = (await run_command(task, "path.read", { path })).content;
      if (!info.is_exists) return add_path_result(task, "ignored", path, [], "Path does not exist", false);
      is_dir = info.is_dir;
      await step(path, info);
    } catch (e) {
      add_path_result(task, "error", path, [], error_text(e), is_dir);
    }
  });
}

// The message of each row of a preview (a dry run): the row shows what a run
// would do, and nothing was done.
const PREVIEW_MESSAGE = "Preview only: nothing was changed";

function fail_task(task, message) {
  task.result.status = "error";
  task.result.message = message;
}

// Whether the output folder stands for "beside each picture": Save to was left
// at the form's default (the first selected folder, or the folder of the first
// selected file), so pictures from other folders are not gathered into it. A
// folder the user typed or chose is always used, even when it is the same one.
// The form says which in "@save_to_is_default"; a form that does not (an older
// program) is read by comparing the folder with that default.
async function save_to_left_at_default(task, action, paths, output_dir) {
  const told = action.parameters && action.parameters["@save_to_is_default"];
  if (typeof told === "boolean") return told;
  if (paths.length === 0) return false;
  const first = (await run_command(task, "path.read", { path: paths[0] })).content;
  const default_dir = first.is_file ? first.parent_dir : paths[0];
  return without_trailing_slash(default_dir) === without_trailing_slash(output_dir);
}
