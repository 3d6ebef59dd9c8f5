// The result view's tables: plain table elements styled as the component
// kit's tables. The kit's table builds a collection and its accessibility
// state per cell, which took seconds for a task over thousands of paths; a
// table of one row per path draws only the rows in view (VirtualTable).
import { useRef, type ReactNode } from "react";
import { use_virtual_rows } from "../../ui/virtual_rows";

const HEAD_CELL =
  "h-10 whitespace-nowrap bg-default-100 px-3 text-start align-middle text-tiny font-semibold text-foreground-500 first:rounded-s-lg last:rounded-e-lg";
const CELL = "relative whitespace-normal px-3 align-middle text-small font-normal";

export interface Column {
  title: string;
  className?: string;
}

export function ResultTable({
  label,
  columns,
  children,
}: {
  label: string;
  columns: Column[];
  children: ReactNode;
}) {
  return (
    <table aria-label={label} className="h-auto w-full min-w-full table-auto">
      <Head columns={columns} />
      <tbody className="[&>tr>td]:py-2">{children}</tbody>
    </table>
  );
}

/** The head row; a virtual table's stays in view and counts as its first row. */
function Head({ columns, virtual = false }: { columns: Column[]; virtual?: boolean }) {
  return (
    <thead className={virtual ? "sticky top-0 z-10" : ""}>
      <tr aria-rowindex={virtual ? 1 : undefined}>
        {columns.map((column, index) => (
          <th key={index} className={`${HEAD_CELL} ${column.className ?? ""}`}>
            {column.title}
          </th>
        ))}
      </tr>
    </thead>
  );
}

/** Measures a drawn row of a `VirtualTable`: the `ref` of its `tr`. */
export type MeasureRow = (element: HTMLTableRowElement | null) => void;

/**
 * A fixed-layout result table over `count` rows that scrolls in an area of
 * its own below its sticky head, drawing only the rows in view and a margin
 * (see use_virtual_rows). `row` draws the row at an index: a `tr` with
 * `data-index` and `aria-rowindex` (`row_attributes`), measured by `measure`.
 */
export function VirtualTable({
  label,
  columns,
  count,
  row_height,
  compact = false,
  className,
  row,
}: {
  label: string;
  columns: Column[];
  count: number;
  /** About how high a row is, before it is measured. */
  row_height: number;
  compact?: boolean;
  className?: string;
  row: (index: number, measure: MeasureRow) => ReactNode;
}) {
  const scroll = useRef<HTMLDivElement>(null);
  const { virtualizer, on_focus } = use_virtual_rows(count, scroll, row_height);
  // Rows not drawn are stood for by empty rows as high as they are.
  const body: ReactNode[] = [];
  let end = 0;
  for (const item of virtualizer.getVirtualItems()) {
    if (item.start > end) body.push(<Gap key={`gap-${item.index}`} height={item.start - end} span={columns.length} />);
    body.push(row(item.index, virtualizer.measureElement));
    end = item.end;
  }
  if (virtualizer.getTotalSize() > end) body.push(<Gap key="gap-end" height={virtualizer.getTotalSize() - end} span={columns.length} />);
  return (
    <div ref={scroll} className={`overflow-y-auto scroll-pt-10 ${className ?? ""}`} onFocus={on_focus}>
      <table aria-label={label} aria-rowcount={count + 1} className="h-auto w-full min-w-full table-fixed">
        <Head columns={columns} virtual />
        <tbody className={compact ? "[&>tr>td]:py-1" : "[&>tr>td]:py-2"}>{body}</tbody>
      </table>
    </div>
  );
}

/** The attributes of the row at `index` of a `VirtualTable`: its place, and its row number counting the head's. */
export function row_attributes(index: number) {
  return { "data-index": index, "aria-rowindex": index + 2 };
}

function Gap({ height, span }: { height: number; span: number }) {
  return (
    <tr aria-hidden="true">
      <td colSpan={span} style={{ height, padding: 0 }} />
    </tr>
  );
}

/** One cell of a result table. */
export function Cell({ className, children }: { className?: string; children?: ReactNode }) {
  return <td className={`${CELL} ${className ?? ""}`}>{children}</td>;
}
