// Cuts each selected file into numbered parts of the chosen size, in the
// file's own folder.
const MIB = 1048576;

async function main({ action, task }) {
  const chunk_mib = int_param(action, "chunk_mib", 0);
  if (chunk_mib < 1) return fail_task(task, "Invalid input, please check the format.");

  await walk_existing_paths(task, input_paths(action), "Splitting files", async (path, info) => {
    if (!info.is_file) return add_path_result(task, "ignored", path, [], "Not a file", info.is_dir);
    const split = await run_command(task, "file.binary.split", {
      input_file: path, chunk_size: chunk_mib * MIB, output_dir: split_path(path).dir || ".",
    });
    add_path_result(task, "ok", path, split.output_paths, "", false);
  });
  await task.methods.progress(100, "Splitting files");
}
