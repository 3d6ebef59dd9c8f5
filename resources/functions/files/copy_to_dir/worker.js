// Copies every selected file, and every file inside the selected folders,
// into the chosen folder as prefix + name; a taken name gets a free one.
async function main({ action, task }) {
  const paths = input_paths(action);
  const output_dir = text_param(action, "output_dir", "");
  const prefix = text_param(action, "prefix", "");
  if (output_dir === "") return fail_task(task, "Required field is not filled in");
  if (prefix.includes("/")) return fail_task(task, "Invalid input, please check the format.");

  await task.methods.walk_path(task.task_id, paths, -1, async (file) => {
    await report_walk_progress(task, "Copying files");
    try {
      const wanted = join_path(output_dir, prefix + split_path(file).name);
      const free = await run_command(task, "path.make_unused_path", { input_file: wanted });
      const copied = await run_command(task, "file.copy", { input_file: file, output_file: free.content });
      add_path_result(task, "ok", file, copied.output_paths, "", false);
    } catch (e) {
      add_path_result(task, "error", file, [], error_text(e), false);
    }
  });
  await task.methods.progress(100, "Copying files");
}
