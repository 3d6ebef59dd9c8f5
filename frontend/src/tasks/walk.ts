// The path walk that scripts call through `task.methods.walk_path`: it lists
// folders through the back end, hands each file to the script's `process`,
// keeps the walk's progress and records missing and failed paths.
import type { FunctionTask, PathReadInfo, PathResult, PathResultCounter, ProcessPath } from "./types";

export interface WalkEnv {
  /** The task that owns the walk, by id, from the owner's task table. */
  find_task(task_id: string): FunctionTask | undefined;
  /** "path.read" of one path with its entries listed; a folder's `dir_id` is its device and inode. */
  read_path(path: string): Promise<PathReadInfo>;
}

/** The message of a folder link that leads back into a folder the walk is inside. */
export const LOOPING_LINK_MESSAGE = "Folder link not entered: it leads back into a folder that holds it";

function new_counter(): PathResultCounter {
  return { path_not_exist: 0, dir: 0, file: 0, dir_ok: 0, file_ok: 0, dir_error: 0, file_error: 0, file_ignored: 0 };
}

/** A task result may lack the file-task members (a tool task's); they are made on first use. */
function records_of(task: FunctionTask): { paths: PathResult[]; counter: PathResultCounter } {
  const result = task.result;
  if (!Array.isArray(result.path_results)) result.path_results = [];
  if (!result.counter) result.counter = new_counter();
  return { paths: result.path_results, counter: result.counter };
}

function failure_message(failure: unknown): string {
  if (failure && typeof failure === "object" && "message" in failure) {
    const message = (failure as { message?: unknown }).message;
    if (typeof message === "string" && message) return message;
  }
  return String(failure);
}

export function make_walk_path(env: WalkEnv) {
  return async function walk_path(
    task_id: string,
    paths: string[],
    depth: number | undefined,
    process: ProcessPath,
  ): Promise<unknown> {
    if (!task_id) throw new Error("Missing task id for walk_path");
    if (!Array.isArray(paths) || paths.length === 0) throw new Error("Missing input paths for walk_path");
    if (typeof process !== "function") throw new Error("Missing process function for walk_path");
    const limit = typeof depth === "number" && depth >= 0 ? Math.floor(depth) : -1;
    const task = env.find_task(task_id);
    if (!task) throw new Error(`Task not found for walk_path: ${task_id}`);
    const progress = task.counter.walk;

    if (limit === 0) return await process(paths);

    if (limit === 1) {
      progress.path_total = paths.length;
      progress.path_index += 1;
      for (const path of paths) await process(path);
      return undefined;
    }

    // Folder links are entered like folders. The identities of the folders
    // the walk is inside are kept, so a link back to one of them (which
    // would never end) is recorded as ignored instead of entered.
    const inside: string[] = [];
    const visit = async (path: string, level: number): Promise<void> => {
      progress.path_index += 1;
      if (limit !== -1 && level > limit) return;
      const info = (await env.read_path(path)) ?? {};
      if (!info.is_exists) {
        const records = records_of(task);
        records.counter.path_not_exist += 1;
        records.paths.push({ status: "ignored", src_path: path, dest_paths: [], output: null, message: "Path does not exist" });
        return;
      }
      if (info.is_dir) {
        const id = typeof info.dir_id === "string" ? info.dir_id : path;
        if (inside.includes(id)) {
          records_of(task).paths.push({ status: "ignored", src_path: path, dest_paths: [], output: null, message: LOOPING_LINK_MESSAGE });
          return;
        }
        const entries = Array.isArray(info.sub_paths) ? info.sub_paths : [];
        progress.path_total += entries.length;
        inside.push(id);
        try {
          for (const entry of entries) await visit(entry, level + 1);
        } finally {
          inside.pop();
        }
        return;
      }
      if (info.is_file) await process(path);
    };

    progress.path_total = paths.length;
    for (const path of paths) {
      try {
        await visit(path, 1);
      } catch (failure) {
        const records = records_of(task);
        records.counter.file_error += 1;
        records.paths.push({ status: "error", src_path: path, dest_paths: [], output: null, message: failure_message(failure) });
      }
    }
    return undefined;
  };
}
