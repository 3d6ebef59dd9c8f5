// The result view's tables: plain table elements styled as the component
// kit's tables. The kit's table builds a collection and its accessibility
// state per cell, which took seconds for a task over thousands of paths.
import type { ReactNode } from "react";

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
  compact = false,
  fixed = false,
  children,
}: {
  label: string;
  columns: Column[];
  compact?: boolean;
  fixed?: boolean;
  children: ReactNode;
}) {
  return (
    <table aria-label={label} className={`h-auto w-full min-w-full ${fixed ? "table-fixed" : "table-auto"}`}>
      <thead>
        <tr>
          {columns.map((column, index) => (
            <th key={index} className={`${HEAD_CELL} ${column.className ?? ""}`}>
              {column.title}
            </th>
          ))}
        </tr>
      </thead>
      <tbody className={compact ? "[&>tr>td]:py-1" : "[&>tr>td]:py-2"}>{children}</tbody>
    </table>
  );
}

/** One cell of a result table. */
export function Cell({ className, children }: { className?: string; children?: ReactNode }) {
  return <td className={`${CELL} ${className ?? ""}`}>{children}</td>;
}
