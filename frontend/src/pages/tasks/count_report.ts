// The file-count report of the task list: three tables built from the
// output of the file-count function (one counter per path, and the total).

export interface FilesCounter {
  dir_quantity?: number;
  file_quantity?: number;
  file_size_sum?: number;
  file_type_quantity?: number;
  file_quantity_of_types?: { [ext: string]: number };
  file_size_of_types?: { [ext: string]: number };
}

export const COUNT_FUNCTION = "file.count.files";
const KEY = "app.morvs.file.count_files.";

export interface CountReport {
  total: [string, string][];
  paths: { path: string; dirs: number; files: number; size: string }[];
  types: { ext: string; files: number; size: string }[];
}

export function count_report(output: unknown, size_text: (bytes: unknown) => string): CountReport {
  const report = (output && typeof output === "object" ? output : {}) as { [key: string]: FilesCounter };
  const total = report.total ?? {};
  const sum = total.file_size_sum ?? 0;
  return {
    total: [
      [`${KEY}dir_quantity`, String(total.dir_quantity ?? 0)],
      [`${KEY}file_quantity`, String(total.file_quantity ?? 0)],
      [`${KEY}file_type_quantity`, String(total.file_type_quantity ?? 0)],
      [`${KEY}total_size`, `${size_text(sum)} (${sum} bytes)`],
    ],
    paths: Object.keys(report)
      .filter((key) => key !== "total")
      .sort()
      .map((path) => ({
        path,
        dirs: report[path]?.dir_quantity ?? 0,
        files: report[path]?.file_quantity ?? 0,
        size: size_text(report[path]?.file_size_sum ?? 0),
      })),
    types: Object.keys(total.file_size_of_types ?? {})
      .sort()
      .map((ext) => ({
        ext,
        files: total.file_quantity_of_types?.[ext] ?? 0,
        size: size_text(total.file_size_of_types?.[ext] ?? 0),
      })),
  };
}

/** Whether a result has outputs to show: an output with at least one key. */
export function has_outputs(output: unknown): boolean {
  return Boolean(output) && typeof output === "object" && Object.keys(output as object).length > 0;
}
