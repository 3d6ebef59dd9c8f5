// Renders every selected SVG file, and every SVG file inside the selected
// folders, into a PNG file of the same name in the chosen folder (a taken
// name gets a free one). Width or height 0 keeps the drawing's own side.
async function main({ action, task }) {
  const output_dir = text_param(action, "output_dir", "");
  if (output_dir === "") return fail_task(task, "Required field is not filled in");
  const width = Math.max(0, int_param(action, "width", 0));
  const height = Math.max(0, int_param(action, "height", 0));

  await task.methods.walk_path(task.task_id, input_paths(action), -1, async (file) => {
    await report_walk_progress(task, "Converting SVG files");
    const parts = split_path(file);
    if (parts.ext.toLowerCase() !== "svg") return;
    try {
      const wanted = join_path(output_dir, parts.stem + ".png");
      const output = (await run_command(task, "path.make_unused_path", { input_file: wanted })).content;
      const answer = await run_command(task, "file.svg_to_png", { input_file: file, output_file: output, width, height });
      add_path_result(task, "ok", file, answer.output_paths, "", false);
    } catch (e) {
      add_path_result(task, "error", file, [], error_text(e), false);
    }
  });
  await task.methods.progress(100, "Converting SVG files");
}
