// The records of the task runner and the plug-in script interface. Scripts of
// the catalogue are written against these names; they must not change.

export type PathStatus = "ok" | "error" | "ignored" | string;

export interface PathResult {
  status: PathStatus;
  src_path: string;
  dest_paths: string[];
  output: unknown;
  message: string;
  rel_src_path?: string;
  rel_dest_paths?: string[];
}

export interface PathResultCounter {
  path_not_exist: number;
  dir: number;
  file: number;
  dir_ok: number;
  file_ok: number;
  dir_error: number;
  file_error: number;
  file_ignored: number;
}

export interface DisplayStatus {
  isError: boolean;
  isOk: boolean;
  errorMessage: string;
}

export interface TaskResult {
  status: string;
  message: string;
  output: unknown;
  path_results?: PathResult[];
  counter?: PathResultCounter;
  dry_run?: boolean;
  displayStatus?: DisplayStatus;
}

export interface WalkProgress {
  path_index: number;
  path_total: number;
}

export interface TaskAction {
  name: string;
  parameters?: unknown;
}

export type ProcessPath = (path: any) => unknown;

export interface TaskMethods {
  invoke(command: string, params?: unknown): Promise<any>;
  get_language(): string;
  translate(key: string, args?: unknown[]): string;
  progress(value: number, message: string): Promise<void>;
  walk_path(task_id: string, paths: string[], depth: number | undefined, process: ProcessPath): Promise<unknown>;
}

export interface TaskStatus {
  running: boolean;
  result_read_times: number;
  result_read: boolean;
  [key: string]: unknown;
}

export interface TaskProgress {
  value?: number;
  message?: string;
}

/** A catalogue entry as the page holds it (the JSON of a file function or tool). */
export interface CatalogueEntry {
  name: string;
  func_type?: string;
  profile?: any;
  matches?: any;
  variables?: unknown;
  worker_file?: string;
  worker_utils_file?: string;
  [key: string]: unknown;
}

export interface TaskWorker {
  code: string;
  utils_code: string;
  containerId: string;
  root: unknown;
  unmount: () => void;
  on_error?: (task: FunctionTask) => void;
  on_done?: (task: FunctionTask) => void;
}

export interface FunctionTask {
  task_id: string;
  task_type: string;
  function_name: string;
  the_function: CatalogueEntry;
  status: TaskStatus;
  progress: TaskProgress;
  start_time: string;
  action: TaskAction;
  result: TaskResult;
  counter: { walk: WalkProgress };
  methods: TaskMethods;
  worker?: TaskWorker;
}

export type TaskTable = { [task_id: string]: FunctionTask };

/** The task object handed to a script's `main`. */
export interface ScriptTask {
  task_id: string;
  methods: TaskMethods;
  counter: { walk: WalkProgress };
  result: TaskResult;
  matches: unknown;
}

/** What "path.read" describes of one path. */
export interface PathReadInfo {
  is_exists?: boolean;
  is_file?: boolean;
  is_dir?: boolean;
  parent_dir?: string;
  sub_paths?: string[];
  /** A folder's identity, "<device>:<inode>", links followed. */
  dir_id?: string;
  [key: string]: unknown;
}
