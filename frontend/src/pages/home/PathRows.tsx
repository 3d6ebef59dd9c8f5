// The selection on the Home page: the landing buttons while nothing is
// selected, else a toolbar and the rows of the parsed paths, which scroll in
// an area of their own (only those in view are drawn) so that the toolbar and
// the functions below stay in view.
import {
  BookOpen,
  File,
  FileArchive,
  FileAudio,
  FileCode,
  FileImage,
  FileJson,
  FilePlus,
  FileSpreadsheet,
  FileText,
  FileType,
  FileVideo,
  Folder,
  FolderPlus,
  Presentation,
  Trash2,
} from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, type ReactNode } from "react";
import { CrossIcon, InfoSquareIcon } from "../../layout/icons";
import toast from "react-hot-toast";
import { failure_text } from "../../lib/bridge";
import { use_translate } from "../../lib/i18n";
import { on_paths_change, open_file_dialog_for_task_source } from "../../lib/selection";
import { with_home_fields } from "../../state/home_slice";
import { read_page, update_page, use_page } from "../../state/page_store";
import { Button } from "../../ui/Button";
import { Tooltip, TooltipArea } from "../../ui/Tooltip";
import { use_virtual_rows } from "../../ui/virtual_rows";
import { load_file_info, type FileInfoEntry } from "./file_info";
import { path_display_name, path_icon, row_after_removal, type ParsedPath, type PathIcon } from "./selection";

const ICONS: { [icon: string]: (size: number) => ReactNode } = {
  folder: (s) => <Folder size={s} />,
  file: (s) => <File size={s} />,
  image: (s) => <FileImage size={s} />,
  font: (s) => <FileType size={s} />,
  video: (s) => <FileVideo size={s} />,
  audio: (s) => <FileAudio size={s} />,
  text: (s) => <FileText size={s} />,
  markup: (s) => <FileCode size={s} />,
  data: (s) => <FileJson size={s} />,
  document: (s) => <FileText size={s} />,
  presentation: (s) => <Presentation size={s} />,
  spreadsheet: (s) => <FileSpreadsheet size={s} />,
  pdf: (s) => <FileText size={s} />,
  ebook: (s) => <BookOpen size={s} />,
  code: (s) => <FileCode size={s} />,
  archive: (s) => <FileArchive size={s} />,
};

function RowIcon({ icon }: { icon: PathIcon }) {
  return <span className="flex w-5 justify-center text-default-500">{icon ? ICONS[icon]?.(16) : null}</span>;
}

const ROW_HEIGHT = 36; // h-9

/** The texts a row shows, looked up once for the whole list. */
interface RowTexts {
  info: string;
  remove: string;
  failed: string;
  translate: (key: string) => string;
}

/** Two rows are drawn alike when their paths' drawn fields, places, information and texts are. */
function same_row(a: RowProps, b: RowProps): boolean {
  const [p, q] = [a.path, b.path];
  return (
    a.index === b.index &&
    a.count === b.count &&
    a.top === b.top &&
    a.entry === b.entry &&
    a.texts === b.texts &&
    a.on_remove === b.on_remove &&
    p.full === q.full &&
    p.rel_full === q.rel_full &&
    p.stem === q.stem &&
    p.ext === q.ext &&
    p.is_dir === q.is_dir &&
    p.is_file === q.is_file
  );
}

interface RowProps {
  path: ParsedPath;
  index: number;
  /** The number of rows, and where this one is drawn in the list (pixels from its top). */
  count: number;
  top: number;
  entry: FileInfoEntry | undefined;
  texts: RowTexts;
  /** Removes the path from the selection, saying whether the keyboard did it. */
  on_remove: (path: string, from_keyboard: boolean) => void;
}

// Rows hold no store subscriptions and no tooltip of their own (the list's
// TooltipArea shows their texts), and draw again only when what they show
// changed: a selection of thousands of paths is drawn once, not at every change.
const PathRow = memo(function PathRow({ path, index, count, top, entry, texts, on_remove }: RowProps) {
  const loading = !!entry && (entry.isLoadingBasic || entry.isLoadingMetadata);
  const show_info = async () => {
    if (loading) return;
    if (!entry?.basic?.PathName) {
      try {
        await load_file_info(path.full);
      } catch (failure) {
        toast.error(`${texts.failed}${texts.translate(failure_text(failure))}`);
        return;
      }
    }
    const loaded = read_page("home").fileInfos[path.full];
    update_page("home", (home) => with_home_fields(home, { curFileInfoPath: path.full }));
    if (loaded?.basic?.PathName) update_page("home", (home) => with_home_fields(home, { showModalFileMetadata: true }));
    else toast.error(texts.translate(loaded?.basic_error || "No data returned"));
  };
  return (
    <div
      role="listitem"
      aria-setsize={count}
      aria-posinset={index + 1}
      data-index={index}
      data-path={path.full}
      style={{ transform: `translateY(${top}px)` }}
      className="group absolute left-0 top-0 flex h-9 w-full items-center gap-2 rounded-lg px-2 hover:bg-white/10"
    >
      <span className="w-6 text-right text-xs text-default-400">{index + 1}</span>
      <RowIcon icon={path_icon(path)} />
      <span className="path-name truncate">{path_display_name(path)}</span>
      {/* The path and the row's buttons show under the pointer and while the
          focus is in the row; the buttons stay in the layout, only unseen,
          so that Tab reaches them. */}
      <span className="hidden flex-1 truncate text-xs text-default-400 group-focus-within:block group-hover:block">{path.rel_full}</span>
      <span className="flex-1 group-focus-within:hidden group-hover:hidden" />
      <span className="row-buttons flex gap-1 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
        <Button
          size="icon"
          variant="light"
          aria-label="info"
          data-action="path-info"
          data-tooltip={texts.info}
          loading={loading}
          onClick={(event) => {
            // WebKit leaves a clicked button without the focus; given it, the
            // button is where the closed view hands the focus back.
            event.currentTarget.focus();
            void show_info();
          }}
        >
          <InfoSquareIcon size={14} />
        </Button>
        <Button
          size="icon"
          variant="light"
          aria-label="remove"
          data-action="remove-path"
          data-tooltip={texts.remove}
          onClick={(event) => on_remove(path.full, document.activeElement === event.currentTarget)}
        >
          <CrossIcon size={14} />
        </Button>
      </span>
    </div>
  );
}, same_row);

/** A row removed from the keyboard: the rows shown then, and its path. */
interface Removal {
  before: string[];
  removed: string;
}

export function PathRows() {
  const T = use_translate();
  const rows = use_page("home", (home) => home.parsedPaths);
  const infos = use_page("home", (home) => home.fileInfos);
  const lang = use_page("app", (app) => app.ui.lang);
  const translation = use_page("app", (app) => app.translation);
  const texts = useMemo(
    () => ({ info: T("app.paths.info"), remove: T("app.paths.cancel"), failed: T("Failed to get file info"), translate: T }),
    [T, lang, translation],
  );
  const selected_count = use_page("home", (home) => home.selected.length);
  const add_files = () => open_file_dialog_for_task_source({ isMultiple: true, isDirectory: false });
  const add_folders = () => open_file_dialog_for_task_source({ isMultiple: true, isDirectory: true });
  const box = useRef<HTMLDivElement>(null);
  const removal = useRef<Removal | null>(null);
  // One remove function for every row (so rows need not draw again), reading the rows shown now.
  const shown = useRef(rows);
  shown.current = rows;
  const remove = useCallback((path: string, from_keyboard: boolean) => {
    removal.current = from_keyboard ? { before: shown.current.map((row) => row.full), removed: path } : null;
    on_paths_change({ action: "remove", paths: [path] });
  }, []);
  // Once the rows are drawn without the removed one, its neighbour's remove
  // button takes the focus, or, with no row left, the button for choosing files.
  // The removed row had the focus, so its neighbours are drawn (use_virtual_rows).
  useEffect(() => {
    const done = removal.current;
    if (!done) return;
    const after = rows.map((row) => row.full);
    if (after.includes(done.removed)) return;
    removal.current = null;
    const next = row_after_removal(done.before, done.removed, after);
    const target =
      next === undefined
        ? box.current?.querySelector<HTMLElement>("[data-action=landing-files]")
        : [...(box.current?.querySelectorAll<HTMLElement>("[data-path]") ?? [])]
            .find((row) => row.dataset.path === next)
            ?.querySelector<HTMLElement>("[data-action=remove-path]");
    target?.focus();
  }, [rows]);
  if (rows.length === 0) {
    return (
      <div ref={box} className="flex gap-3">
        <Button
          size="custom"
          className="h-40 min-w-20 flex-1 justify-center gap-2 rounded-medium border-2 border-dashed border-default-300 px-4 text-lg"
          variant="light"
          data-action="landing-files"
          onClick={add_files}
        >
          {T("app.paths.file-landing-placeholder", [T("app.paths.files")])}
        </Button>
        <Tooltip content={T("app.paths.add-folders")}>
          <Button
            size="custom"
            className="h-40 w-24 min-w-20 justify-center gap-2 rounded-medium px-4 text-small"
            variant="flat"
            aria-label="add folders"
            data-action="landing-folders"
            onClick={add_folders}
          >
            <FolderPlus size={32} />
          </Button>
        </Tooltip>
      </div>
    );
  }
  return (
    <div ref={box} className="flex min-h-0 flex-col gap-1">
      <div className="flex shrink-0 justify-end gap-1">
        <Tooltip content={T("app.paths.add-files")}>
          <Button size="icon" variant="flat" aria-label="add files" onClick={add_files}>
            <FilePlus size={16} />
          </Button>
        </Tooltip>
        <Tooltip content={T("app.paths.add-folders")}>
          <Button size="icon" variant="flat" aria-label="add folders" onClick={add_folders}>
            <FolderPlus size={16} />
          </Button>
        </Tooltip>
        <Tooltip content={T("app.paths.clear-selected")}>
          <Button variant="flat" aria-label="clear" data-action="clear-paths" onClick={() => on_paths_change({ action: "clear", paths: [] })}>
            <Trash2 size={16} />
            {selected_count}
          </Button>
        </Tooltip>
      </div>
      <RowList rows={rows} infos={infos} texts={texts} on_remove={remove} />
    </div>
  );
}

/**
 * The rows, in an area of their own that scrolls; only those in view and a
 * margin are drawn. Made anew for each selection after an empty one, so a new
 * selection opens at its first row.
 */
function RowList({ rows, infos, texts, on_remove }: { rows: ParsedPath[]; infos: { [path: string]: FileInfoEntry } } & Pick<RowProps, "texts" | "on_remove">) {
  const scroll = useRef<HTMLDivElement>(null);
  const { virtualizer, on_focus } = use_virtual_rows(rows.length, scroll, ROW_HEIGHT);
  return (
    <TooltipArea className="flex min-h-0 flex-col">
      <div ref={scroll} className="path-rows min-h-0 overflow-y-auto" onFocus={on_focus}>
        <div role="list" aria-label="selected paths" className="relative" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map(({ index, start }) => {
            const path = rows[index];
            return (
              <PathRow
                key={`${index}:${path.full}`}
                path={path}
                index={index}
                count={rows.length}
                top={start}
                entry={infos[path.full]}
                texts={texts}
                on_remove={on_remove}
              />
            );
          })}
        </div>
      </div>
    </TooltipArea>
  );
}
