// Renames each selected path inside its own folder: its name is searched with
// the regular expression (through the back end's "text.regex." commands, so
// the dialect is the program's own) and the new name is made from the
// template, where {0} is the whole match and {1}, {2}... the groups.

// The template cut into literal pieces and group numbers.
function parse_template(template) {
  const parts = [];
  let literal = "";
  for (let i = 0; i < template.length; i++) {
    if (template[i] === "{") {
      let j = i + 1;
      while (j < template.length && template[j] >= "0" && template[j] <= "9") j++;
      if (j > i + 1 && template[j] === "}") {
        parts.push(literal, Number(template.slice(i + 1, j)));
        literal = "";
        i = j;
        continue;
      }
    }
    literal += template[i];
  }
  parts.push(literal);
  return parts;
}

function fill_template(parts, groups) {
  let out = "";
  let g = 0;
  for (const part of parts) out += typeof part === "number" ? groups[g++] : part;
  return out;
}

async function main({ action, task }) {
  const paths = input_paths(action);
  const pattern = text_param(action, "pattern", "");
  const template = parse_template(text_param(action, "new_name", ""));
  const captures = template.filter((p) => typeof p === "number");
  const dry_run = !(action.parameters && action.parameters.dry_run === false);
  task.result.dry_run = dry_run;
  if (pattern === "" || text_param(action, "new_name", "") === "") {
    return fail_task(task, "Required field is not filled in");
  }
  try {
    await run_command(task, "text.regex.match", { text: "", pattern });
  } catch (e) {
    return fail_task(task, error_text(e));
  }
  const planned = new Set();

  await walk_existing_paths(task, paths, "Renaming files", async (path, info) => {
    const is_dir = info.is_dir;
    const parts = split_path(path);
    const matched = (await run_command(task, "text.regex.match", { text: parts.name, pattern })).content;
    if (!matched) return add_path_result(task, "ignored", path, [], "The name does not match the expression", is_dir);
    const groups = (await run_command(task, "text.regex.extract", { text: parts.name, pattern, captures })).content;
    const name = fill_template(template, groups);
    if (!is_plain_name(name)) throw new Error("Invalid input, please check the format.");
    const target = join_path(parts.dir, name);
    if (target === path) return add_path_result(task, "ignored", path, [target], "", is_dir);
    const taken = (await run_command(task, "path.exists", { path: target })).content;
    if (taken || planned.has(target)) throw new Error("The target already exists: " + target);
    planned.add(target);
    if (!dry_run) await run_command(task, "file.rename", { input_file: path, output_file: target });
    add_path_result(task, "ok", path, [target], dry_run ? PREVIEW_MESSAGE : "", is_dir);
  });
}
