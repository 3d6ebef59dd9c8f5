// Moves each selected path to the Trash, one at a time, so that every path
// gets its own result.
async function main({ action, task }) {
  if (!(action.parameters && action.parameters.confirm === true)) {
    return fail_task(task, "Nothing was moved: the move to the Trash was not confirmed");
  }
  await task.methods.walk_path(task.task_id, input_paths(action), 1, async (path) => {
    await report_walk_progress(task, "Deleting files");
    let is_dir = false;
    try {
      const info = (await run_command(task, "path.read", { path })).content;
      if (!info.is_exists) return add_path_result(task, "ignored", path, [], "Path does not exist", false);
      is_dir = info.is_dir;
      await run_command(task, "path.delete", { input_paths: [path] });
      add_path_result(task, "ok", path, [], "", is_dir);
    } catch (e) {
      add_path_result(task, "error", path, [], error_text(e), is_dir);
    }
  });
}
