// Unpacks every selected ZIP archive (and every ZIP archive inside the
// selected folders) into a folder of its own below the chosen folder: the
// archive's name without ".zip", or the first free "<name>-N" when that is taken.
const MAX_NAME_TRIES = 1000;

async function free_folder(task, output_dir, stem) {
  for (let i = 0; i < MAX_NAME_TRIES; i++) {
    const candidate = join_path(output_dir, i === 0 ? stem : stem + "-" + i);
    const exists = await run_command(task, "path.exists", { path: candidate });
    if (exists.content !== true) return candidate;
  }
  throw new Error("No free folder name for " + stem);
}

async function main({ action, task }) {
  const paths = input_paths(action);
  const output_dir = text_param(action, "output_dir", "");
  if (output_dir === "") return fail_task(task, "Required field is not filled in");

  await task.methods.walk_path(task.task_id, paths, -1, async (file) => {
    await report_walk_progress(task, "Unpacking archives");
    const { stem, ext } = split_path(file);
    if (ext.toLowerCase() !== "zip") return add_path_result(task, "ignored", file, [], "", false);
    try {
      if (!is_plain_name(stem)) throw new Error("Invalid input, please check the format.");
      const folder = await free_folder(task, output_dir, stem);
      const unpacked = await run_command(task, "zip.unzip_file", { input_file: file, output_dir: folder });
      add_path_result(task, "ok", file, unpacked.output_paths, "", false);
    } catch (e) {
      add_path_result(task, "error", file, [], error_text(e), false);
    }
  });
  await task.methods.progress(100, "Unpacking archives");
}
