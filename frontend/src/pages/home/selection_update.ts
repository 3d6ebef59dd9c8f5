// Changing the selection: the selected paths are updated, the prepared task
// is reset, and the selection is parsed again. Overlapping changes each start
// a parse; only the answer for the newest selection is shown.
import { call_action } from "../../lib/bridge";
import type { PassingProps } from "../../state/PassingProps";
import { choose_function, FROM_FORMAT, type PreparedTask } from "./form_logic";
import { apply_selection_change, LatestOnly, type ParsedPath } from "./selection";

export interface ParsedTaskPaths {
  paths?: ParsedPath[];
  file_exts?: string[];
  file_functions?: { items?: { [id: string]: any }; names?: string[] };
  is_multiple_files?: boolean;
  is_multiple_dirs?: boolean;
}

type Props = Pick<
  PassingProps,
  "setParsedPaths" | "setSupportedFileFunctions" | "setSelectedFileFunctionName" | "setSelectedTaskId" | "setFileInfos"
>;

const parses = new LatestOnly();

function prepared(): PreparedTask {
  return window.fileTaskManager.prepared as PreparedTask;
}

function parsed(): ParsedTaskPaths {
  return window.app.paths.parsed as unknown as ParsedTaskPaths;
}

export function select_file_function(value: string | undefined, props: Pick<PassingProps, "setSelectedFileFunctionName">): void {
  choose_function(prepared(), value || "");
  props.setSelectedFileFunctionName(value || "");
}

/** Parses the selection; answers whether this answer was stored (false when a newer selection took over or it failed). */
export async function parse_paths_for_task(props: Props): Promise<boolean> {
  const selected = window.app.paths.selected;
  if (selected.length === 0) return false;
  const ticket = parses.take();
  try {
    const answer = await call_action("path.parse_for_task", { input_paths: selected });
    if (!parses.is_latest(ticket)) return false;
    const content: ParsedTaskPaths = answer?.content ?? {};
    window.app.paths.parsed = content as unknown as unknown[];
    props.setParsedPaths(content.paths ?? []);
    props.setSupportedFileFunctions(content.file_functions ?? {});
    return true;
  } catch (failure) {
    if (parses.is_latest(ticket)) console.error("path.parse_for_task error:", failure);
    return false;
  }
}

export async function update_selected_paths(action: string | undefined, paths: Iterable<string>, props: Props): Promise<void> {
  const list = [...(paths ?? [])];
  window.fileTaskManager.init_prepared();
  props.setSelectedTaskId(null);
  const next = apply_selection_change(window.app.paths.selected, action, list);
  if (next === null) {
    console.error("update_selected_paths action not supported:", action);
    return;
  }
  window.app.paths.selected = next;
  if (action === "clear") window.app.paths.infos = {};
  select_file_function("", props);
  window.app.paths.parsed = {} as unknown as unknown[];
  props.setSupportedFileFunctions({});
  if (next.length > 0) {
    await reparse_selection(props);
  } else {
    parses.take();
    props.setParsedPaths([]);
  }
  const infos = window.app.paths.infos;
  for (const path of Object.keys(infos)) if (!window.app.paths.selected.includes(path)) delete infos[path];
  props.setFileInfos({ ...infos });
}

/** Matches the current selection again, as after the catalogue was loaded; nothing else of the selection changes. */
export async function reparse_selection(props: Props): Promise<void> {
  if (window.app.paths.selected.length === 0) return;
  if (await parse_paths_for_task(props)) prepared().args[FROM_FORMAT] = parsed().file_exts;
}

/** The parse answer the form reads: the selection's formats and whether it holds several files. */
export function last_parse(): ParsedTaskPaths {
  return parsed() ?? {};
}
