// The function form: the chosen function's fields in a dialog; on submit the
// values are checked and the function starts as a task.
import { Button, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from "@heroui/react";
import { useEffect, useState } from "react";
import toast from "react-hot-toast";
import { useNavigate } from "react-router-dom";
import { failure_text } from "../../lib/bridge";
import { function_summary, function_title, localized_text, use_translate } from "../../lib/i18n";
import { with_home_fields, with_prepared } from "../../state/home_slice";
import { read_page, update_page, use_page } from "../../state/page_store";
import { with_result_view, with_task_progress, with_task_status } from "../../state/tasks_slice";
import { run_function_task } from "../../tasks/page_runner";
import type { CatalogueEntry, FunctionTask, TaskProgress, TaskStatus } from "../../tasks/types";
import { FileField, InputField, SaveToField, SelectField, SwitchField, type FieldProps } from "./fields";
import {
  apply_defaults,
  build_action_params,
  check_when_matches,
  field_kind,
  malformed_fields,
  NOTICE_MALFORMED_KEY,
  read_variables,
  validate_function_form,
  type Args,
  type FunctionVariable,
} from "./form_logic";
import { last_parse, update_selected_paths } from "./selection_update";

function set_task_status(task: FunctionTask, status: Partial<TaskStatus>): void {
  update_page("tasks", (tasks) => with_task_status(tasks, "file", task.task_id, status));
}

function set_task_progress(task: FunctionTask, progress: TaskProgress): void {
  update_page("tasks", (tasks) => with_task_progress(tasks, "file", task.task_id, progress));
}

/** Starts the function as a file task; the result view opens when it ends on the task list. */
export function start_file_task(entry: CatalogueEntry, params: Args): Promise<FunctionTask> {
  const result_was_open = read_page("tasks").showTaskResult;
  const ended = (task: FunctionTask) => {
    set_task_status(task, { running: false });
    if (window.location.pathname === "/tasks" && !result_was_open) {
      update_page("tasks", (tasks) => with_result_view(tasks, { selectedTaskId: task.task_id, showTaskResult: true }));
    }
  };
  return run_function_task({
    task_type: "file",
    the_function: entry,
    action_name: "main",
    action_params: params,
    on_task_started: (task) => set_task_status(task, { running: true }),
    on_task_progress: ({ task, value, message }) => set_task_progress(task, { value, message }),
    on_task_error: ended,
    on_task_done: ended,
  });
}

/**
 * Puts the focus in the form's first field when the form opens. It runs
 * inside the dialog, before the dialog's own focusing, which then leaves a
 * focus that is already inside it where it is.
 */
function FocusFirstField() {
  useEffect(() => {
    const first = document.querySelector<HTMLElement>(
      "#file_function-form :is(input, textarea, select):not([disabled]):not([type=hidden])",
    );
    first?.focus();
  }, []);
  return null;
}

const FIELDS: { [kind: string]: (props: FieldProps) => JSX.Element } = {
  integer: InputField,
  float: InputField,
  text: InputField,
  color: InputField,
  select: SelectField,
  switch: SwitchField,
  file: FileField,
  "@save_to": SaveToField,
};

export function FunctionForm() {
  const T = use_translate();
  const showModalMorv = use_page("home", (home) => home.showModalMorv);
  const selectedFileFunctionName = use_page("home", (home) => home.selectedFileFunctionName);
  const supportedFileFunctions = use_page("home", (home) => home.supportedFileFunctions);
  const chosen = use_page("home", (home) => home.prepared);
  const setShowModalMorv = (shown: boolean) => update_page("home", (home) => with_home_fields(home, { showModalMorv: shown }));
  const navigate = useNavigate();
  const [errors, setErrors] = useState<{ [name: string]: string }>({});
  const entry = (supportedFileFunctions as { items?: { [id: string]: CatalogueEntry } }).items?.[selectedFileFunctionName];
  const open = showModalMorv && Boolean(selectedFileFunctionName) && Boolean(entry);
  const variables = read_variables(entry?.variables);
  // The task as the form shows and sends it: what was chosen, each unset value at its default.
  const prepared = { ...chosen, args: { ...chosen.args } };
  if (open) apply_defaults(variables.list, prepared.args);

  // Notices for what the form cannot draw, once each time it opens.
  useEffect(() => {
    if (!open) return;
    setErrors({});
    if (variables.error) toast.error(T(variables.error));
    for (const variable of variables.list) {
      if (variable && !field_kind(variable.type)) toast.error(T(`Unknown function variable type: ${variable.type}`));
    }
    for (const name of malformed_fields(variables.list, prepared.args, localized_text)) toast.error(T(NOTICE_MALFORMED_KEY, [name]));
  }, [open, selectedFileFunctionName]);

  const set_error = (name: string, text: string) => setErrors((current) => ({ ...current, [name]: text }));
  const parse = last_parse();

  const submit = () => {
    if (!entry) return;
    const refusal = validate_function_form(entry.variables, prepared, localized_text);
    if (refusal) {
      toast.error(T(refusal.notice, refusal.notice_args));
      const element = document.getElementById(refusal.focus_id);
      if (element) element.focus();
      else console.error("No field to focus:", refusal.focus_id);
      return;
    }
    setShowModalMorv(false);
    const selected = [...read_page("home").selected];
    const started = start_file_task(entry, build_action_params(selected, prepared));
    void update_selected_paths("replace", selected);
    started.then(
      () => navigate("/tasks"),
      (failure) => {
        console.error("Failed to start task:", failure);
        toast.error("Failed to start task: " + failure_text(failure));
      },
    );
  };

  const fields = variables.list.filter((variable: FunctionVariable) => {
    if (!variable || typeof variable !== "object" || !field_kind(variable.type)) return false;
    if (variable.hidden && variable.type !== "@save_to" && variable.type !== "file") return false;
    return check_when_matches(variable, prepared.args).shown;
  });

  return (
    <Modal isOpen={open} onOpenChange={setShowModalMorv} size="4xl" scrollBehavior="inside" backdrop="blur">
      <ModalContent>
        <ModalHeader className="flex flex-col gap-1">
          <span className="form-title">{function_title(entry)}</span>
          <span className="text-sm font-normal text-default-500">{function_summary(entry)}</span>
        </ModalHeader>
        <ModalBody>
          {/* The form's own checks show its notices; the web view's validation would block them. */}
          <form
            id="file_function-form"
            noValidate
            className="flex flex-wrap justify-between gap-4"
            onSubmit={(event) => {
              event.preventDefault();
              submit();
            }}
          >
            <FocusFirstField />
            {fields.map((variable) => {
              const kind = field_kind(variable.type)!;
              const Field = FIELDS[kind];
              return (
                <Field
                  key={`${selectedFileFunctionName}:${variable.name}`}
                  variable={variable}
                  kind={kind}
                  prepared={prepared}
                  error={errors[variable.name] ?? ""}
                  set_error={set_error}
                  edit={(change) => update_page("home", (home) => with_prepared(home, change))}
                  is_multiple_files={Boolean(parse.is_multiple_files)}
                />
              );
            })}
          </form>
        </ModalBody>
        <ModalFooter>
          <Button variant="light" data-action="cancel" onPress={() => setShowModalMorv(false)}>
            {T("app.morvs.cancel")}
          </Button>
          <Button color="primary" type="submit" form="file_function-form" data-action="run">
            {T("app.morvs.run")}
          </Button>
        </ModalFooter>
      </ModalContent>
    </Modal>
  );
}
