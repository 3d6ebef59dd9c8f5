// The information of one selected path: loading it from the back end, and the
// rows the information dialog shows.
import { call_action, failure_text } from "../../lib/bridge";
import type { JsonObject } from "../../lib/globals";
import { with_file_info, type FileInfoEntry } from "../../state/home_slice";
import { update_page } from "../../state/page_store";

export type { FileInfoEntry } from "../../state/home_slice";

const XATTR_GROUP = "Extended file attributes";

/** The metadata answer with "." in the extended attributes' names made "_". */
export function rewrite_metadata(content: unknown): { [key: string]: unknown } {
  if (!content || typeof content !== "object" || Array.isArray(content)) return {};
  const metadata = { ...(content as JsonObject) };
  const group = metadata[XATTR_GROUP];
  if (group && typeof group === "object" && !Array.isArray(group)) {
    metadata[XATTR_GROUP] = Object.fromEntries(Object.entries(group).map(([name, value]) => [name.split(".").join("_"), value]));
  }
  return metadata;
}

function publish(path: string, entry: FileInfoEntry): void {
  update_page("home", (home) => with_file_info(home, path, entry));
}

/** Loads the basic information, then the metadata, of one path into the selection's entries. */
export async function load_file_info(path: string): Promise<void> {
  const entry: FileInfoEntry = { isLoadingBasic: true, basic: {}, isLoadingMetadata: true, metadata: {} };
  publish(path, { ...entry });
  try {
    entry.basic = (await call_action("file.info.basic", { input_file: path }))?.content ?? {};
  } catch (failure) {
    entry.basic_error = failure_text(failure);
  }
  entry.isLoadingBasic = false;
  try {
    entry.metadata = rewrite_metadata((await call_action("file.info.metadata", { input_file: path }))?.content);
  } catch (failure) {
    entry.meta_error = failure_text(failure);
  }
  entry.isLoadingMetadata = false;
  publish(path, { ...entry });
}

const SKIPPED = new Set([
  "file", "exiftool", "sourcefile", "directory", "filename", "filesize", "filecreatedate", "filemodifydate", "fileaccessdate",
]);

/** One line of the dialog: a block heading (value undefined) or a row, at a nesting depth. */
export interface InfoLine {
  key: string;
  value?: string;
  depth: number;
}

/** The lines of an object's entries: objects and lists make blocks, other values rows; some keys are left out. */
export function info_lines(object: unknown, depth = 0): InfoLine[] {
  if (!object || typeof object !== "object") return [];
  const lines: InfoLine[] = [];
  for (const [key, value] of Object.entries(object as object)) {
    if (SKIPPED.has(key.toLowerCase())) continue;
    if (value !== null && typeof value === "object") {
      lines.push({ key, depth });
      lines.push(...info_lines(value, depth + 1));
    } else {
      lines.push({ key, value: value === null ? "" : String(value), depth: depth + 1 });
    }
  }
  return lines;
}
