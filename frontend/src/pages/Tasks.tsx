import { useEffect } from "react";
import { MainLayout } from "../layout/MainLayout";
import { use_translate } from "../lib/i18n";
import { update_page, use_page } from "../state/page_store";
import { with_result_read } from "../state/tasks_slice";
import { TaskResultView } from "./tasks/TaskResult";
import { TaskRow } from "./tasks/TaskRow";

export default function TasksPage() {
  const T = use_translate();
  const selectedTaskId = use_page("tasks", (tasks) => tasks.selectedTaskId);
  const showTaskResult = use_page("tasks", (tasks) => tasks.showTaskResult);
  const table = use_page("tasks", (tasks) => tasks.file);
  const tasks = Object.values(table).reverse();
  const selected = selectedTaskId ? table[selectedTaskId] : undefined;

  // Drawing the page with a task selected counts as reading its result.
  const selected_id = selected?.task_id;
  useEffect(() => {
    if (selected_id) update_page("tasks", (tasks) => with_result_read(tasks, selected_id));
  }, [selected_id, showTaskResult]);

  return (
    <MainLayout>
      <div className="tasks-page flex flex-col gap-3 p-6">
        <p className="text-center text-sm text-default-400">{T("app.tasks.description")}</p>
        {tasks.map((task) => (
          <TaskRow key={task.task_id} task={task} />
        ))}
      </div>
      <TaskResultView task={selected} />
    </MainLayout>
  );
}
