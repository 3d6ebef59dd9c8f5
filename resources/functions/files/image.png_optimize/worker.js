// Optimises every selected PNG file, and every PNG file inside the selected
// folders, without changing its pixels: in place, or as a copy in the chosen
// folder under a free name. Each row's message gives the size before and after.
const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"];

function byte_size_text(bytes) {
  let exponent = 0;
  while (exponent < BYTE_UNITS.length - 1 && bytes >= Math.pow(1000, exponent + 1)) exponent++;
  return `${Math.round((bytes / Math.pow(1000, exponent)) * 10) / 10}\u00a0${BYTE_UNITS[exponent]}`;
}

function size_change_text(before, after) {
  const percent = before > 0 ? Math.round(((after - before) * 1000) / before) / 10 : 0;
  return `${byte_size_text(before)} → ${byte_size_text(after)} (${percent > 0 ? "+" : ""}${percent}%)`;
}

async function file_size(task, path) {
  const report = (await run_command(task, "file.count_files", { input_paths: [path] })).content;
  return (report && report.total && report.total.file_size_sum) || 0;
}

async function main({ action, task }) {
  const in_place = action.parameters && action.parameters.in_place !== false;
  const output_dir = text_param(action, "output_dir", "");
  if (!in_place && output_dir === "") return fail_task(task, "Required field is not filled in");

  await task.methods.walk_path(task.task_id, input_paths(action), -1, async (file) => {
    await report_walk_progress(task, "Optimising PNG files");
    if (split_path(file).ext.toLowerCase() !== "png") return;
    try {
      const before = await file_size(task, file);
      let output = file;
      if (!in_place) {
        const wanted = join_path(output_dir, split_path(file).name);
        output = (await run_command(task, "path.make_unused_path", { input_file: wanted })).content;
      }
      const answer = await run_command(task, "file.image.png_optimize", { input_file: file, output_file: output });
      const after = await file_size(task, output);
      add_path_result(task, "ok", file, answer.output_paths, size_change_text(before, after), false);
    } catch (e) {
      add_path_result(task, "error", file, [], error_text(e), false);
    }
  });
  await task.methods.progress(100, "Optimising PNG files");
}
