// Renames each selected path inside its own folder, in selection order:
// {stem} is the old name without its extension, {index} a running number
// padded to the chosen digits; the extension stays.
function new_name(pattern, parts, index, digits) {
  const number = String(index).padStart(digits, "0");
  const stem = pattern.split("{stem}").join(parts.stem).split("{index}").join(number);
  return parts.ext === "" ? stem : stem + "." + parts.ext;
}

async function main({ action, task }) {
  const paths = input_paths(action);
  const pattern = text_param(action, "pattern", "{stem}");
  const digits = Math.min(10, Math.max(1, int_param(action, "digits", 1)));
  const dry_run = !(action.parameters && action.parameters.dry_run === false);
  let index = Math.max(0, int_param(action, "start", 1));
  task.result.dry_run = dry_run;

  await walk_existing_paths(task, paths, "Renaming files", async (path, info) => {
    const is_dir = info.is_dir;
    const parts = split_path(path);
    // A folder's name is taken whole: "photos.2020" has no extension.
    if (is_dir) Object.assign(parts, { stem: parts.name, ext: "" });
    const name = new_name(pattern, parts, index++, digits);
    if (!is_plain_name(name)) throw new Error("Invalid input, please check the format.");
    const target = join_path(parts.dir, name);
    if (target === path) return add_path_result(task, "ignored", path, [target], "", is_dir);
    const taken = (await run_command(task, "path.exists", { path: target })).content;
    if (taken) throw new Error("The target already exists: " + target);
    if (!dry_run) await run_command(task, "file.rename", { input_file: path, output_file: target });
    add_path_result(task, "ok", path, [target], dry_run ? PREVIEW_MESSAGE : "", is_dir);
  });
}
