// The result view of the selected task: outputs (the file-count report) and
// per-path details, or the error when the task failed without either.
import { Modal, ModalBody, ModalContent, ModalHeader, Tab, Tabs, Textarea, Tooltip } from "@heroui/react";
import { FolderSearch } from "lucide-react";
import { memo, useMemo } from "react";
import { locate_paths } from "../../lib/bridge";
import { format_byte_size, function_title, translate as T } from "../../lib/i18n";
import { CheckCircleFillIcon, CrossSquareIcon, FileIcon, SlashCircleIcon } from "../../layout/icons";
import { update_page, use_page } from "../../state/page_store";
import { with_result_view } from "../../state/tasks_slice";
import { count_path_results, task_outcome } from "../../tasks/outcome";
import type { FunctionTask, PathResult } from "../../tasks/types";
import { count_report, COUNT_FUNCTION, has_outputs, type CountReport } from "./count_report";
import { shorten_middle } from "./path_text";
import { Button } from "../../ui/Button";
import { Cell, ResultTable, row_attributes, VirtualTable, type MeasureRow } from "./ResultTable";
import { NOTE_COLOUR } from "./TaskRow";
import { result_banner } from "./task_summary";

// Paths longer than this many characters are shortened in the middle; the
// whole path is the tooltip. The view must fit the 800 px window.
const PATH_CHARS = 48;

function PathText({ path }: { path: string }) {
  return (
    <span className="path-text break-all" title={path}>
      {shorten_middle(path, PATH_CHARS)}
    </span>
  );
}

function size_text(bytes: unknown): string {
  return format_byte_size(bytes, true);
}

const CountPathRow = memo(function CountPathRow(props: { row: CountReport["paths"][number]; index: number; measure: MeasureRow }) {
  const { row, index, measure } = props;
  return (
    <tr ref={measure} {...row_attributes(index)}>
      <Cell>
        <PathText path={row.path} />
      </Cell>
      <Cell>{row.dirs}</Cell>
      <Cell>{row.files}</Cell>
      <Cell>{row.size}</Cell>
    </tr>
  );
});

function CountReportView({ output }: { output: unknown }) {
  const report = useMemo(() => count_report(output, size_text), [output]);
  const key = "app.morvs.file.count_files.";
  return (
    <div className="count-report flex min-h-0 flex-col gap-4 overflow-y-auto">
      <ResultTable label="total" columns={[{ title: T(`${key}total_sum`) }, { title: " " }]}>
        {report.total.map(([label, value]) => (
          <tr key={label}>
            <Cell>{T(label)}</Cell>
            <Cell>{value}</Cell>
          </tr>
        ))}
      </ResultTable>
      {/* One row per counted path: thousands for a large selection. */}
      <VirtualTable
        label="paths"
        className="max-h-[50vh] shrink-0"
        count={report.paths.length}
        row_height={52}
        columns={[
          { title: T(`${key}file_path`) },
          { title: T(`${key}dir_quantity`), className: "w-28" },
          { title: T(`${key}file_quantity`), className: "w-28" },
          { title: T(`${key}file_size_sum`), className: "w-32" },
        ]}
        row={(index, measure) => <CountPathRow key={index} row={report.paths[index]} index={index} measure={measure} />}
      />
      <ResultTable
        label="types"
        columns={[{ title: T(`${key}file_type`) }, { title: T(`${key}file_quantity`) }, { title: T(`${key}total_size`) }]}
      >
        {report.types.map((row) => (
          <tr key={row.ext}>
            <Cell>{row.ext}</Cell>
            <Cell>{row.files}</Cell>
            <Cell>{row.size}</Cell>
          </tr>
        ))}
      </ResultTable>
    </div>
  );
}

function StatusMark({ status, dry_run }: { status: string; dry_run: boolean }) {
  const lower = String(status ?? "").toLowerCase();
  if (lower === "ok") return dry_run ? <span className="text-success">✓</span> : <CheckCircleFillIcon size={16} className="text-success" />;
  if (lower === "ignored") return <SlashCircleIcon size={16} className="text-default-400" />;
  return <CrossSquareIcon size={16} className="text-danger" />;
}

function Counter({ icon, count, tip }: { icon: JSX.Element; count: number; tip: string }) {
  if (count <= 0) return null;
  return (
    <Tooltip content={T(tip)}>
      <span className="flex items-center gap-1 text-sm" data-counter={tip.split(".").pop()}>
        {icon}
        {count}
      </span>
    </Tooltip>
  );
}

/** One row of the details table. */
const DetailRow = memo(function DetailRow(props: { path: PathResult; index: number; dry_run: boolean; measure: MeasureRow }) {
  const { path, index, dry_run, measure } = props;
  const targets = path.rel_dest_paths ?? path.dest_paths ?? [];
  return (
    <tr ref={measure} {...row_attributes(index)} data-status={path.status} className={path.status === "error" ? "text-danger" : ""}>
      <Cell className="text-default-400">{index + 1}</Cell>
      <Cell>
        <StatusMark status={path.status} dry_run={dry_run} />
      </Cell>
      <Cell>
        <button className="detail-source text-left hover:underline" onClick={() => locate_paths([path.src_path])}>
          <PathText path={path.rel_src_path ?? path.src_path} />
        </button>
      </Cell>
      <Cell>
        <div className="detail-targets flex flex-col">
          {targets.map((target, i) => (
            <span key={i} className="flex items-center gap-1">
              <PathText path={target} />
              {/* a preview's targets were never written: nothing to reveal */}
              {!dry_run && (
                <Button size="icon" variant="light" aria-label="locate" onClick={() => locate_paths([path.dest_paths?.[i] ?? target])}>
                  <FolderSearch size={12} />
                </Button>
              )}
            </span>
          ))}
        </div>
      </Cell>
      <Cell className="detail-message break-words">{path.message ? T(path.message) : ""}</Cell>
    </tr>
  );
});

function Details({ task }: { task: FunctionTask }) {
  const paths: PathResult[] = task.result.path_results ?? [];
  const counts = count_path_results(paths);
  const dry_run = task.result.dry_run === true;
  const head = "app.result.detail.file.";
  return (
    <div className="task-details flex min-h-0 flex-col gap-3">
      <div className="flex gap-4">
        <Counter icon={<FileIcon size={14} />} count={counts.total} tip="app.result.detail.counter.path" />
        <Counter icon={<CheckCircleFillIcon size={14} />} count={counts.ok} tip="app.result.detail.counter.ok" />
        <Counter icon={<CrossSquareIcon size={14} />} count={counts.error} tip="app.result.detail.counter.failed" />
        <Counter icon={<SlashCircleIcon size={14} />} count={counts.ignored} tip="app.result.detail.counter.ignored" />
      </div>
      {/* The table scrolls in the room the view leaves it, below the counters and tabs. */}
      <VirtualTable
        label="details"
        className="detail-rows min-h-0"
        row_height={60}
        compact
        count={paths.length}
        columns={[
          { title: T(`${head}serial`), className: "w-10" },
          { title: T(`${head}status`), className: "w-14" },
          { title: T(`${head}source`) },
          { title: T(`${head}target`) },
          { title: T(`${head}message`) },
        ]}
        row={(index, measure) => <DetailRow key={index} path={paths[index]} index={index} dry_run={dry_run} measure={measure} />}
      />
    </div>
  );
}

function ErrorView({ task }: { task: FunctionTask }) {
  const message = task.result.displayStatus?.errorMessage || T(task.result.message ?? "", [], false);
  return (
    <div className="task-error-view flex flex-col gap-2">
      <span className="text-danger">{T("app.result.task_error")}</span>
      {message.includes("\n") ? (
        <Textarea isReadOnly value={message} minRows={3} onDoubleClick={(e) => (e.target as HTMLTextAreaElement).select()} />
      ) : (
        <span className="select-text">{message}</span>
      )}
    </div>
  );
}

export function TaskResultView({ task }: { task: FunctionTask | undefined }) {
  const showTaskResult = use_page("tasks", (tasks) => tasks.showTaskResult);
  const setShowTaskResult = (shown: boolean) => update_page("tasks", (tasks) => with_result_view(tasks, { showTaskResult: shown }));
  const result = task?.result;
  const outputs = has_outputs(result?.output);
  const details = (result?.path_results?.length ?? 0) > 0;
  const ok = task ? task_outcome(task) !== "failed" : false;
  const banner = task ? result_banner(task, T) : null;
  return (
    <Modal isOpen={showTaskResult && Boolean(task)} onOpenChange={setShowTaskResult} size="5xl" backdrop="blur" scrollBehavior="inside">
      <ModalContent>
        {task && (
          <>
            <ModalHeader className="flex items-center gap-2">
              <span>{function_title(task.the_function)}</span>
              <span className="text-sm font-normal text-default-400">({task.start_time})</span>
            </ModalHeader>
            <ModalBody className="task-result pb-6" data-outcome={ok ? "ok" : "error"}>
              {banner?.check && (
                <div className="flex justify-center text-success animate__animated animate__bounceIn">
                  <CheckCircleFillIcon size={64} />
                </div>
              )}
              {banner?.notes.map((note) => (
                <p key={note.kind} data-note={note.kind} className={`result-note text-center ${NOTE_COLOUR[note.kind]}`}>
                  {note.text}
                </p>
              ))}
              {outputs || details ? (
                <Tabs aria-label="result" defaultSelectedKey={details ? "details" : "outputs"} classNames={{ panel: "flex min-h-0 flex-col" }}>
                  {outputs ? (
                    <Tab key="outputs" title={T("app.result.outputs")}>
                      {task.function_name === COUNT_FUNCTION ? <CountReportView output={result?.output} /> : null}
                    </Tab>
                  ) : null}
                  {details ? (
                    <Tab key="details" title={T("app.result.details")}>
                      <Details task={task} />
                    </Tab>
                  ) : null}
                </Tabs>
              ) : (
                !ok && <ErrorView task={task} />
              )}
            </ModalBody>
          </>
        )}
      </ModalContent>
    </Modal>
  );
}
