// Changing the selection of paths, and choosing paths with the open dialog.
import { dialog_open } from "./bridge";
import { read_page, update_page } from "../state/page_store";

export interface PathsChange {
  action?: string;
  paths: string[];
}

/** The selection update; the Home page installs the full one (parsing, functions). */
let paths_change_handler = (change: PathsChange): void => {
  update_page("home", (home) => {
    const base = (change.action ?? "append") === "append" ? home.selected : [];
    return { ...home, selected: [...new Set([...base, ...change.paths])] };
  });
};

export function set_paths_change_handler(handler: (change: PathsChange) => void): void {
  paths_change_handler = handler;
}

export function on_paths_change(change: PathsChange): void {
  paths_change_handler({ action: "append", ...change });
}

/** The paths of an open dialog's answer: a path, an object with `path`, or a list of them. */
export function dialog_paths(answer: unknown): string[] {
  const items = Array.isArray(answer) ? answer : [answer];
  const paths: string[] = [];
  for (const item of items) {
    if (typeof item === "string") paths.push(item);
    else if (item && typeof item === "object" && typeof (item as { path?: unknown }).path === "string")
      paths.push((item as { path: string }).path);
  }
  return paths;
}

/** Opens the dialog and appends the chosen paths; a cancelled dialog changes nothing. */
export async function open_file_dialog_for_task_source({
  isMultiple = true,
  isDirectory = false,
  isAppend = false,
}: { isMultiple?: boolean; isDirectory?: boolean; isAppend?: boolean } = {}): Promise<void> {
  const answer = await dialog_open({ multiple: isMultiple, directory: isDirectory });
  if (answer === null || answer === undefined) return;
  const chosen = new Set<string>(isAppend ? read_page("home").selected : []);
  for (const path of dialog_paths(answer)) chosen.add(path);
  on_paths_change({ paths: [...chosen], action: "append" });
}
