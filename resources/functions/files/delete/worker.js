// Moves each selected path to the Trash, one at a time, so that every path
// gets its own result.
async function main({ action, task }) {
  if (!(action.parameters && action.parameters.confirm === true)) {
    return fail_task(task, "Nothing was moved: the move to the Trash was not confirmed");
  }
  await walk_existing_paths(task, input_paths(action), "Deleting files", async (path, info) => {
    await run_command(task, "path.delete", { input_paths: [path] });
    add_path_result(task, "ok", path, [], "", info.is_dir);
  });
}
