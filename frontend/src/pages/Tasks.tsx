import { useEffect, useReducer } from "react";
import { MainLayout } from "../layout/MainLayout";
import { usePassingProps } from "../state/PassingProps";
import { file_task_table } from "../tasks/page_runner";
import { TaskResultView } from "./tasks/TaskResult";
import { TaskRow } from "./tasks/TaskRow";

export default function TasksPage() {
  const { T, selectedTaskId, showTaskResult } = usePassingProps();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const table = file_task_table();
  const tasks = Object.values(table).reverse();
  const selected = selectedTaskId ? table[selectedTaskId] : undefined;

  // Drawing the page with a task selected counts as reading its result.
  useEffect(() => {
    if (!selected) return;
    selected.status.result_read_times = (selected.status.result_read_times ?? 0) + 1;
    selected.status.result_read = true;
    redraw();
  }, [selected, showTaskResult]);

  return (
    <MainLayout>
      <div className="tasks-page flex flex-col gap-3 p-6">
        <p className="text-center text-sm text-default-400">{T("app.tasks.description")}</p>
        {tasks.map((task) => (
          <TaskRow key={task.task_id} task={task} redraw_page={redraw} />
        ))}
      </div>
      <TaskResultView task={selected} />
    </MainLayout>
  );
}
