// Changing the selection: the selected paths are updated, the prepared task
// is reset, and the selection is parsed again. Overlapping changes each start
// a parse; only the answer for the newest selection is shown.
import { call_action } from "../../lib/bridge";
import {
  new_prepared,
  with_function_chosen,
  with_infos_of_selected,
  with_parse,
  with_parsed_formats,
  with_selection,
  without_rows,
  type ParsedTaskPaths,
} from "../../state/home_slice";
import { read_page, update_page } from "../../state/page_store";
import { with_result_view } from "../../state/tasks_slice";
import { apply_selection_change, LatestOnly } from "./selection";

export type { ParsedTaskPaths } from "../../state/home_slice";

const parses = new LatestOnly();

export function select_file_function(value: string | undefined): void {
  update_page("home", (home) => with_function_chosen(home, value || ""));
}

/** Parses the selection; answers whether this answer was stored (false when a newer selection took over or it failed). */
export async function parse_paths_for_task(): Promise<boolean> {
  const selected = read_page("home").selected;
  if (selected.length === 0) return false;
  const ticket = parses.take();
  try {
    const answer = await call_action("path.parse_for_task", { input_paths: selected });
    if (!parses.is_latest(ticket)) return false;
    const content: ParsedTaskPaths = answer?.content ?? {};
    update_page("home", (home) => with_parse(home, content));
    return true;
  } catch (failure) {
    if (parses.is_latest(ticket)) console.error("path.parse_for_task error:", failure);
    return false;
  }
}

export async function update_selected_paths(action: string | undefined, paths: Iterable<string>): Promise<void> {
  const list = [...(paths ?? [])];
  update_page("home", (home) => ({ ...home, prepared: new_prepared() }));
  update_page("tasks", (tasks) => with_result_view(tasks, { selectedTaskId: null }));
  const next = apply_selection_change(read_page("home").selected, action, list);
  if (next === null) {
    console.error("update_selected_paths action not supported:", action);
    return;
  }
  update_page("home", (home) => with_selection(home, next, action === "clear"));
  if (next.length > 0) {
    await reparse_selection();
  } else {
    parses.take();
    update_page("home", without_rows);
  }
  update_page("home", with_infos_of_selected);
}

/** Matches the current selection again, as after the catalogue was loaded; nothing else of the selection changes. */
export async function reparse_selection(): Promise<void> {
  if (read_page("home").selected.length === 0) return;
  if (await parse_paths_for_task()) update_page("home", with_parsed_formats);
}

/** The parse answer the form reads: the selection's formats and whether it holds several files. */
export function last_parse(): ParsedTaskPaths {
  return read_page("home").parsed ?? {};
}
