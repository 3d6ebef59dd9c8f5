// The Home page's part of the page state: the selected paths and what their
// parse found, the prepared task of the function form, the information of
// selected paths and which dialog is open.
import { choose_function, FROM_FORMAT, type PreparedTask } from "../pages/home/form_logic";
import type { ParsedPath } from "../pages/home/selection";

export interface ParsedTaskPaths {
  paths?: ParsedPath[];
  file_exts?: string[];
  file_functions?: { items?: { [id: string]: any }; names?: string[] };
  is_multiple_files?: boolean;
  is_multiple_dirs?: boolean;
}

/** The information of one selected path, as the information dialog shows it. */
export interface FileInfoEntry {
  isLoadingBasic: boolean;
  basic: { [key: string]: unknown };
  basic_error?: string;
  isLoadingMetadata: boolean;
  metadata: { [key: string]: unknown };
  meta_error?: string;
}

export interface HomeSlice {
  selected: string[];
  /** The last parse answer for the selection ({} while a new one is awaited). */
  parsed: ParsedTaskPaths;
  /** The rows shown; they stay until the next parse answer arrives. */
  parsedPaths: ParsedPath[];
  supportedFileFunctions: { items?: { [id: string]: any }; names?: string[] };
  selectedFileFunctionName: string;
  prepared: PreparedTask;
  showModalMorv: boolean;
  showModalMorvFinder: boolean;
  fileInfos: { [path: string]: FileInfoEntry };
  curFileInfoPath: string;
  showModalFileMetadata: boolean;
}

export function new_prepared(): PreparedTask {
  return { file_function_name: "", save_to: {}, args: {} };
}

export function initial_home(): HomeSlice {
  return {
    selected: [],
    parsed: {},
    parsedPaths: [],
    supportedFileFunctions: {},
    selectedFileFunctionName: "",
    prepared: new_prepared(),
    showModalMorv: false,
    showModalMorvFinder: false,
    fileInfos: {},
    curFileInfoPath: "",
    showModalFileMetadata: false,
  };
}

/** Fields without rules of their own (which dialog is open, which path's information is shown). */
export function with_home_fields(home: HomeSlice, fields: Partial<Pick<HomeSlice, "showModalMorv" | "showModalMorvFinder" | "curFileInfoPath" | "showModalFileMetadata">>): HomeSlice {
  return { ...home, ...fields };
}

/** A copy of the prepared task with `edit` applied (the form's fields write through this). */
export function with_prepared(home: HomeSlice, edit: (prepared: PreparedTask) => void): HomeSlice {
  const prepared = { ...home.prepared, args: { ...home.prepared.args }, save_to: { ...home.prepared.save_to } };
  edit(prepared);
  return { ...home, prepared };
}

export function with_function_chosen(home: HomeSlice, name: string): HomeSlice {
  return { ...with_prepared(home, (prepared) => choose_function(prepared, name)), selectedFileFunctionName: name };
}

/**
 * A new selection: the prepared task starts afresh and no function is chosen;
 * what the old selection's parse found is dropped (its rows stay until the
 * new answer), and clearing drops every path's information.
 */
export function with_selection(home: HomeSlice, selected: string[], cleared: boolean): HomeSlice {
  const fresh = { ...home, selected, prepared: new_prepared(), fileInfos: cleared ? {} : home.fileInfos };
  return { ...with_function_chosen(fresh, ""), parsed: {}, supportedFileFunctions: {} };
}

export function with_parse(home: HomeSlice, parsed: ParsedTaskPaths): HomeSlice {
  return { ...home, parsed, parsedPaths: parsed.paths ?? [], supportedFileFunctions: parsed.file_functions ?? {} };
}

/** The prepared task takes the formats of the selection's last parse. */
export function with_parsed_formats(home: HomeSlice): HomeSlice {
  return with_prepared(home, (prepared) => {
    prepared.args[FROM_FORMAT] = home.parsed.file_exts;
  });
}

export function without_rows(home: HomeSlice): HomeSlice {
  return { ...home, parsedPaths: [] };
}

/** Only selected paths keep their information. */
export function with_infos_of_selected(home: HomeSlice): HomeSlice {
  const selected = new Set(home.selected);
  const kept = Object.entries(home.fileInfos).filter(([path]) => selected.has(path));
  return { ...home, fileInfos: Object.fromEntries(kept) };
}

export function with_file_info(home: HomeSlice, path: string, entry: FileInfoEntry): HomeSlice {
  return { ...home, fileInfos: { ...home.fileInfos, [path]: entry } };
}
