// Joins the parts of each selected ".001" file into the file they came from.
async function main({ action, task }) {
  await task.methods.walk_path(task.task_id, input_paths(action), 1, async (path) => {
    await report_walk_progress(task, "Joining files");
    try {
      if (!path.endsWith(".001")) return add_path_result(task, "ignored", path, [], "Not a .001 part", false);
      const joined = await run_command(task, "file.binary.join", { input_file: path });
      add_path_result(task, "ok", path, joined.output_paths, "", false);
    } catch (e) {
      add_path_result(task, "error", path, [], error_text(e), false);
    }
  });
  await task.methods.progress(100, "Joining files");
}
