// Removes the background of every selected picture (and of the pictures
// inside selected folders) and writes "<name>-no-background.png" into the
// chosen folder (left at the form's default, beside each picture); a taken
// name gets a free one.
async function main({ action, task }) {
  const paths = input_paths(action);
  const output_dir = text_param(action, "output_dir", "");
  if (output_dir === "") return fail_task(task, "Required field is not filled in");
  let beside_each;
  try {
    beside_each = await save_to_left_at_default(task, action, paths, output_dir);
  } catch (e) {
    return fail_task(task, error_text(e));
  }

  await task.methods.walk_path(task.task_id, paths, -1, async (file) => {
    await report_walk_progress(task, "Removing backgrounds");
    const { dir, stem, ext } = split_path(file);
    if (!IMAGE_EXTENSIONS.has(ext.toLowerCase())) {
      add_path_result(task, "ignored", file, [], "Not a supported picture", false);
      return;
    }
    try {
      const wanted = join_path(beside_each ? dir : output_dir, stem + "-no-background.png");
      const free = await run_command(task, "path.make_unused_path", { input_file: wanted });
      const done = await run_command(task, "file.image.remove_background", { input_file: file, output_file: free.content });
      add_path_result(task, "ok", file, done.output_paths, "", false);
    } catch (e) {
      add_path_result(task, "error", file, [], error_text(e), false);
    }
  });
  await task.methods.progress(100, "Removing backgrounds");
}
