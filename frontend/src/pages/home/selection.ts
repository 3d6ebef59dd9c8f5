// The Home page's selection: how each change applies to the selected paths,
// which parse answer may still be shown, and how a parsed path is drawn.

export interface ParsedPath {
  full: string;
  rel_full: string;
  dir: string;
  stem: string;
  ext: string;
  is_dir: boolean;
  is_file: boolean;
  is_exist: boolean;
}

export type SelectionAction = "append" | "replace" | "remove" | "clear";

/** The selection after a change, without duplicates, first places kept; null for an unknown action. */
export function apply_selection_change(
  selected: string[],
  action: string | undefined,
  paths: Iterable<string> | undefined,
): string[] | null {
  const given = paths ? [...paths] : [];
  let next: string[];
  switch (action ?? "append") {
    case "clear":
      next = [];
      break;
    case "replace":
      next = given;
      break;
    case "append":
      next = [...selected, ...given];
      break;
    case "remove": {
      const removed = new Set(given);
      next = selected.filter((path) => !removed.has(path));
      break;
    }
    default:
      return null;
  }
  return [...new Set(next)];
}

/**
 * The row whose remove button takes the focus once `removed` has left the
 * rows: the first row after it that is still shown, else the nearest one
 * before it; undefined when none of them is left.
 */
export function row_after_removal(before: string[], removed: string, after: string[]): string | undefined {
  const shown = new Set(after);
  const at = before.indexOf(removed);
  const later = before.slice(at + 1).find((path) => shown.has(path));
  if (later !== undefined) return later;
  return before.slice(0, Math.max(at, 0)).reverse().find((path) => shown.has(path));
}

/**
 * Tickets for overlapping parses: each change takes a ticket, and only the
 * answer holding the newest ticket may be shown, whatever order answers come in.
 */
export class LatestOnly {
  private latest = 0;
  take(): number {
    return ++this.latest;
  }
  is_latest(ticket: number): boolean {
    return ticket === this.latest;
  }
}

const ICON_GROUPS: [string, string[]][] = [
  ["image", ["jpg", "jpeg", "png", "gif", "bmp", "ico", "svg", "webp", "tiff", "tif", "heic", "heif", "avif"]],
  ["font", ["ttf", "otf", "woff", "woff2", "eot"]],
  ["video", ["mp4", "mov", "webm", "mkv", "avi", "flv"]],
  ["audio", ["mp3", "m4a", "wav", "flac", "ape", "ogg"]],
  ["text", ["txt", "log", "ini", "cfg", "conf", "env"]],
  ["markup", ["markdown", "md", "html", "htm"]],
  ["data", ["json", "xml", "yaml", "yml", "toml"]],
  ["document", ["doc", "docx", "rtx"]],
  ["presentation", ["ppt", "pptx", "key"]],
  ["spreadsheet", ["xls", "xlsx", "numbers", "csv"]],
  ["pdf", ["pdf"]],
  ["ebook", ["mobi", "epub", "azw3"]],
  ["code", ["js", "jsx", "html", "css", "py", "rs", "cpp"]],
  ["archive", ["zip", "rar", "7z", "tar", "gz", "iso", "dmg"]],
];

export type PathIcon = "folder" | "file" | (typeof ICON_GROUPS)[number][0] | null;

/** The icon of a row: a folder, a file's group by extension, a plain file, or none for a path that is neither. */
export function path_icon(path: Pick<ParsedPath, "is_dir" | "is_file" | "ext">): PathIcon {
  if (path.is_dir) return "folder";
  if (!path.is_file) return null;
  const ext = (path.ext ?? "").toLowerCase();
  const group = ICON_GROUPS.find(([, exts]) => exts.includes(ext));
  return group ? group[0] : "file";
}

/** A row's name: the stem, and for a file a dot and the lower-cased extension. */
export function path_display_name(path: Pick<ParsedPath, "stem" | "ext" | "is_file">): string {
  return path.is_file && path.ext ? `${path.stem}.${path.ext.toLowerCase()}` : path.stem;
}

/** The functions listed in the starred bar: starred, or without a setting. */
export function starred_names(names: string[] | undefined, morvs: { [id: string]: { star?: boolean } | undefined }): string[] {
  return (names ?? []).filter((name) => {
    const item = morvs?.[name];
    return !item || item.star === true;
  });
}

/** The settings item that a press of a function's star stores. */
export function toggled_star(id: string, morvs: { [id: string]: { star?: boolean } | undefined }): { [id: string]: { star: boolean } } {
  const item = morvs?.[id] ?? { star: true };
  return { [id]: { ...item, star: !item.star } };
}
