// Traces every selected image, and every image inside the selected folders,
// into an SVG file of the same name in the chosen folder; a taken name gets
// a free one. Files that are not images of a supported format are passed over.
async function main({ action, task }) {
  const paths = input_paths(action);
  const output_dir = text_param(action, "output_dir", "");
  const colourful = action.parameters && action.parameters.color_colorful === true;
  if (output_dir === "") return fail_task(task, "Required field is not filled in");
  // Left at the form's default, each drawing goes beside its own image.
  let beside_each;
  try {
    beside_each = await save_to_left_at_default(task, action, paths, output_dir);
  } catch (e) {
    return fail_task(task, error_text(e));
  }

  await task.methods.walk_path(task.task_id, paths, -1, async (file) => {
    await report_walk_progress(task, "Tracing images");
    const parts = split_path(file);
    if (!IMAGE_EXTENSIONS.has(parts.ext.toLowerCase())) {
      return add_path_result(task, "ignored", file, [], "Not a supported image", false);
    }
    try {
      const wanted = join_path(beside_each ? parts.dir : output_dir, parts.stem + ".svg");
      const free = await run_command(task, "path.make_unused_path", { input_file: wanted });
      const traced = await run_command(task, "file.image_to_svg", {
        input_file: file, output_file: free.content, color_colorful: colourful });
      add_path_result(task, "ok", file, traced.output_paths, "", false);
    } catch (e) {
      add_path_result(task, "error", file, [], error_text(e), false);
    }
  });
  await task.methods.progress(100, "Tracing images");
}
