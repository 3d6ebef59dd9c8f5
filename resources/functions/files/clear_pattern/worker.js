// Removes for good the files whose name or path matches a pattern. The walk is
// the task's own (folder links met inside are not entered, names that are not
// UTF-8 are passed over: the rules of "files.clear"), each file is matched with
// "text.regex.match", and each matching file is removed by "files.clear" with
// the same patterns, so the preview lists exactly what a run removes.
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

  await task.methods.walk_path(task.task_id, paths, -1, async (file) => {
    await report_walk_progress(task, "Clearing files");
    try {
      const hit = (await matches(task, name_pattern, split_path(file).name)) || (await matches(task, path_pattern, file));
      if (!hit) return;
      if (dry_run) return add_path_result(task, "ok", file, [], "Would be removed", false);
      const removed = (await run_command(task, "files.clear", { input_paths: [file], includes })).content;
      if (removed === 1) add_path_result(task, "ok", file, [], "Removed", false);
      else add_path_result(task, "ignored", file, [], "Not removed", false);
    } catch (e) {
      add_path_result(task, "error", file, [], error_text(e), false);
    }
  });
  await task.methods.progress(100, "Clearing files");
}
