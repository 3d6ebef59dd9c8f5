// The task runner as the page uses it: the back end through the page's
// bridge, the page's translations, the task tables of the page state and
// hidden frames.
import { call_action, invoke_file_function_command } from "../lib/bridge";
import { flat_translations, get_lang, translate } from "../lib/i18n";
import { read_page, update_page } from "../state/page_store";
import { open_task_frame } from "./frame";
import { run_function_task as run_with, type RunnerEnv, type RunTaskOptions } from "./runner";
import type { FunctionTask } from "./types";

const page_env: RunnerEnv = {
  tasks: { get: () => read_page("tasks"), update: (change) => update_page("tasks", change) },
  call_action: (command, params) => call_action(command, params),
  invoke_file_function_command: (command, params) => invoke_file_function_command(command, params),
  get_lang,
  translate,
  flat_translations,
  open_frame: (container_id) => open_task_frame(container_id),
};

export function run_function_task(options: RunTaskOptions): Promise<FunctionTask> {
  return run_with(options, page_env);
}
