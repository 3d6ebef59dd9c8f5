// Removes for good the files whose name or path matches a pattern. The walk is
// the task's own, held to the rules of "files.clear" (folder links met inside
// are not entered, names that are not UTF-8 are passed over), each file is
// matched with "text.regex.match", and each matching file is removed by
// "files.clear" with the same patterns, so the preview lists exactly what a run
// removes.

// The task's walk enters folder links; "files.clear" never does, so a file met
// below a linked folder inside a selected path is passed over. `linked` keeps
// the answer per folder.
async function under_folder_link(task, roots, file, linked) {
  const root = roots.find((r) => file.startsWith(r.replace(/\/+$/, "") + "/"));
  if (!root) return false;
  let dir = root.replace(/\/+$/, "");
  for (const part of file.slice(dir.length + 1).split("/").slice(0, -1)) {
    dir = dir + "/" + part;
    if (!linked.has(dir)) linked.set(dir, (await run_command(task, "path.read", { path: dir })).content.is_symlink === true);
    if (linked.get(dir)) return true;
  }
  return false;
}

async function matches(task, pattern, text) {
  if (pattern === "") return false;
  return (await run_command(task, "text.regex.match", { text, pattern })).content === true;
}

async function main({ action, task }) {
  const paths = input_paths(action);
  const name_pattern = text_param(action, "name_pattern", "");
  const path_pattern = text_param(action, "path_pattern", "");
  const dry_run = !(action.parameters && action.parameters.dry_run === false);
  task.result.dry_run = dry_run;
  if (name_pattern === "" && path_pattern === "") return fail_task(task, "Required field is not filled in");
  const includes = {
    name_patterns: name_pattern === "" ? [] : [name_pattern],
    path_patterns: path_pattern === "" ? [] : [path_pattern],
  };
  try {
    for (const pattern of [name_pattern, path_pattern]) {
      if (pattern !== "") await run_command(task, "text.regex.match", { text: "", pattern });
    }
  } catch (e) {
    return fail_task(task, error_text(e));
  }

  const linked = new Map();
  await task.methods.walk_path(task.task_id, paths, -1, async (file) => {
    await report_walk_progress(task, "Clearing files");
    try {
      if (await under_folder_link(task, paths, file, linked)) return;
      const hit = (await matches(task, name_pattern, split_path(file).name)) || (await matches(task, path_pattern, file));
      if (!hit) return;
      if (dry_run) return add_path_result(task, "ok", file, [], PREVIEW_MESSAGE, false);
      const removed = (await run_command(task, "files.clear", { input_paths: [file], includes })).content;
      if (removed === 1) add_path_result(task, "ok", file, [], "Removed", false);
      else add_path_result(task, "ignored", file, [], "Not removed", false);
    } catch (e) {
      add_path_result(task, "error", file, [], error_text(e), false);
    }
  });
  await task.methods.progress(100, "Clearing files");
}
