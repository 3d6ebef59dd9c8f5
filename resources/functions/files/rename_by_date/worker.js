// Renames each photo, inside its own folder, to the date it was taken:
// "2023-07-14 10:11:12" from its EXIF data becomes "2023-07-14_10-11-12".
// A name already used (on disk or earlier in this task) gets "-1", "-2", ...
const PHOTO_EXTENSIONS = ["jpg", "jpeg", "tif", "tiff", "png", "webp", "heic", "heif"];
const MAX_NAME_TRIES = 1000;
const DATE_FORM = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;
// The answer of "file.exif.get" for a photo that carries no EXIF data at all.
const NO_EXIF = "No Exif data found";
const NO_DATE = "No date taken";

// The date the photo was taken, as "DateTimeOriginal" holds it; "" when it has none.
async function date_taken(task, file) {
  try {
    const tags = (await run_command(task, "file.exif.get", { input_file: file, tags: ["DateTimeOriginal"] })).content;
    return typeof tags.DateTimeOriginal === "string" ? tags.DateTimeOriginal : "";
  } catch (e) {
    if (error_text(e) === NO_EXIF) return "";
    throw e;
  }
}

async function free_target(task, dir, stem, ext, chosen) {
  for (let i = 0; i < MAX_NAME_TRIES; i++) {
    const target = join_path(dir, (i === 0 ? stem : stem + "-" + i) + "." + ext);
    if (chosen.has(target)) continue;
    const taken = (await run_command(task, "path.exists", { path: target })).content;
    if (taken !== true) return target;
  }
  throw new Error("No free name for " + stem);
}

async function main({ action, task }) {
  const paths = input_paths(action);
  const dry_run = !(action.parameters && action.parameters.dry_run === false);
  const chosen = new Set();
  task.result.dry_run = dry_run;

  await task.methods.walk_path(task.task_id, paths, -1, async (file) => {
    await report_walk_progress(task, "Renaming files");
    const parts = split_path(file);
    if (!PHOTO_EXTENSIONS.includes(parts.ext.toLowerCase())) return add_path_result(task, "ignored", file, [], "", false);
    try {
      const date = DATE_FORM.exec(await date_taken(task, file));
      if (!date) return add_path_result(task, "ignored", file, [], NO_DATE, false);
      const stem = `${date[1]}-${date[2]}-${date[3]}_${date[4]}-${date[5]}-${date[6]}`;
      if (parts.stem === stem) return add_path_result(task, "ignored", file, [file], "", false);
      const target = await free_target(task, parts.dir, stem, parts.ext, chosen);
      chosen.add(target);
      if (!dry_run) await run_command(task, "file.rename", { input_file: file, output_file: target });
      add_path_result(task, "ok", file, [target], dry_run ? PREVIEW_MESSAGE : "", false);
    } catch (e) {
      add_path_result(task, "error", file, [], error_text(e), false);
    }
  });
  await task.methods.progress(100, "Renaming files");
}
