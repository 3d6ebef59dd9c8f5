// Cuts each selected file into numbered parts of the chosen size, in the
// file's own folder.
const MIB = 1048576;

async function main({ action, task }) {
  const chunk_mib = int_param(action, "chunk_mib", 0);
  if (chunk_mib < 1) return fail_task(task, "Invalid input, please check the format.");

  await task.methods.walk_path(task.task_id, input_paths(action), 1, async (path) => {
    await report_walk_progress(task, "Splitting files");
    let is_dir = false;
    try {
      const info = (await run_command(task, "path.read", { path })).content;
      if (!info.is_exists) return add_path_result(task, "ignored", path, [], "Path does not exist", false);
      is_dir = info.is_dir;
      if (!info.is_file) return add_path_result(task, "ignored", path, [], "Not a file", is_dir);
      const split = await run_command(task, "file.binary.split", {
        input_file: path, chunk_size: chunk_mib * MIB, output_dir: split_path(path).dir || ".",
      });
      add_path_result(task, "ok", path, split.output_paths, "", false);
    } catch (e) {
      add_path_result(task, "error", path, [], error_text(e), is_dir);
    }
  });
  await task.methods.progress(100, "Splitting files");
}
