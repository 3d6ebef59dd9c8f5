// The function form's rules, apart from its widgets: which fields are shown,
// the values they start from, what the submit checks refuse, and the
// parameters a started task receives.

export interface FunctionVariable {
  name: string;
  type: string;
  label?: unknown;
  placeholder?: unknown;
  unit?: unknown;
  description?: unknown;
  default?: unknown;
  required?: boolean;
  min?: number;
  max?: number;
  step?: number;
  value_descriptions?: { [value: string]: unknown };
  hidden?: boolean;
  style_width?: string;
  validation?: { regex?: string };
  when_matches?: unknown;
  when_not_matches?: unknown;
  options?: { value: unknown; label?: unknown }[];
  true?: { label?: unknown };
  false?: { label?: unknown };
  filters?: { name?: unknown; extensions?: string[] }[];
  is_dir?: boolean | null;
  to_format?: string;
  [key: string]: unknown;
}

export type Args = { [name: string]: unknown };

export interface PreparedTask {
  file_function_name: string;
  /**
   * The output choice; `is_default` says whether the path is the one the form
   * computed (true) or one the user typed or chose (false), whatever its text.
   */
  save_to: { output_dir?: string; output_file?: string; is_default?: boolean };
  args: Args;
  [key: string]: unknown;
}

export const SAVE_TO = "@save_to";
export const FROM_FORMAT = "@from_format";
/** The parameter of "main" that tells the script whether Save to was left at its default. */
export const SAVE_TO_IS_DEFAULT = "@save_to_is_default";
export const DEFAULT_WIDTH = " w-5/12 max-w-screen-lg min-w-fit ";

export const NOTICE_REQUIRED = "Required field is not filled in";
export const NOTICE_INVALID = "Invalid input, please check the format.";
/** Translation key of the refusal of a Save to that is not an absolute path. */
export const NOTICE_SAVE_TO_NOT_ABSOLUTE_KEY = "app.option.save-to-full-path";
export const NOTICE_BAD_VARIABLES = "Invalid file_function/function variables format, must be an array.";
/** Translation key of the notice for a field whose conditions cannot be read; {0} names the field. */
export const NOTICE_MALFORMED_KEY = "app.option.malformed-conditions";
/** Translation key of the notice for a field whose check pattern is not a valid pattern; {0} names the field. */
export const NOTICE_BAD_PATTERN_KEY = "app.option.invalid-pattern";

const FIELD_KINDS: { [type: string]: string } = {
  integer: "integer",
  int: "integer",
  number: "integer",
  float: "float",
  text: "text",
  string: "text",
  color: "color",
  file: "file",
  select: "select",
  switch: "switch",
  [SAVE_TO]: SAVE_TO,
};

/** The widget of a variable type: integer, float, text, color, file, select, switch, @save_to; undefined when unknown. */
export function field_kind(type: unknown): string | undefined {
  return typeof type === "string" ? FIELD_KINDS[type] : undefined;
}

export type Visibility = { shown: boolean; malformed?: undefined } | { shown: false; malformed: string };

function condition_problem(condition: unknown, key: string): string | undefined {
  if (condition === undefined) return undefined;
  if (condition === null || typeof condition !== "object" || Array.isArray(condition)) return `${key} must be an object`;
  const entries = Object.entries(condition);
  if (entries.length === 0) return `${key} has no condition`;
  const bad = entries.find(([, values]) => !Array.isArray(values));
  return bad ? `${key}.${bad[0]} must be a list` : undefined;
}

function is_blank(value: unknown): boolean {
  return value === undefined || value === null || value === "" || value === 0 || value === false || Number.isNaN(value);
}

/** Whether a field is shown for the prepared arguments; malformed conditions hide it and say why. */
export function check_when_matches(variable: FunctionVariable, args: Args): Visibility {
  const matches = variable?.when_matches;
  const not_matches = variable?.when_not_matches;
  if (matches === undefined && not_matches === undefined) return { shown: true };
  const problem = condition_problem(matches, "when_matches") ?? condition_problem(not_matches, "when_not_matches");
  if (problem) {
    console.error(`Malformed conditions of the field ${variable?.name}: ${problem}`, variable);
    return { shown: false, malformed: problem };
  }
  for (const [name, values] of Object.entries((matches ?? {}) as { [k: string]: unknown[] })) {
    const entry = args[name];
    if (is_blank(entry)) return { shown: false };
    if (Array.isArray(entry)) {
      if (!entry.some((element) => values.includes(element))) return { shown: false };
    } else if (!values.includes(entry)) return { shown: false };
  }
  for (const [name, values] of Object.entries((not_matches ?? {}) as { [k: string]: unknown[] })) {
    const entry = args[name];
    if (values.includes(entry)) return { shown: false };
    if (Array.isArray(entry) && values.some((value) => entry.includes(value))) return { shown: false };
  }
  return { shown: true };
}

/** The variables of a function, or an error when they are not a list. */
export function read_variables(variables: unknown): { list: FunctionVariable[]; error?: string } {
  if (variables === undefined || variables === null) return { list: [] };
  if (!Array.isArray(variables)) return { list: [], error: NOTICE_BAD_VARIABLES };
  return { list: variables as FunctionVariable[] };
}

/** Gives each variable its value (the prepared one, else its default) and writes it back, so defaults travel with the task. */
export function apply_defaults(variables: FunctionVariable[], args: Args): void {
  for (const variable of variables) {
    if (!variable || typeof variable.name !== "string" || variable.name === SAVE_TO) continue;
    const current = args[variable.name];
    if (current === undefined || current === null) {
      if (variable.default !== undefined) args[variable.name] = variable.default;
    }
  }
}

/**
 * Chooses the function whose form is filled. Another function starts from its
 * own defaults: the values of the previous one are dropped; only the
 * selection's formats stay.
 */
export function choose_function(prepared: PreparedTask, name: string): void {
  const owner = prepared.args_owner;
  if (name && owner !== undefined && owner !== name) {
    const from_format = prepared.args[FROM_FORMAT];
    prepared.args = from_format === undefined ? {} : { [FROM_FORMAT]: from_format };
    prepared.save_to = {};
  }
  if (name) prepared.args_owner = name;
  prepared.file_function_name = name || "";
}

/** Whether the output chooser asks for a folder. */
export function save_to_is_dir(variable: FunctionVariable, is_multiple_files: boolean | undefined): boolean {
  if (variable.is_dir === true) return true;
  if (variable.is_dir === false) return false;
  return Boolean(is_multiple_files);
}

/** The number a number field stores for its text, or undefined when the text holds none. */
export function number_from_text(kind: string, text: string): number | undefined {
  const value = kind === "float" ? Number.parseFloat(text) : Number.parseInt(text, 10);
  return Number.isNaN(value) ? undefined : value;
}

/** A field's check pattern, compiled; null when it has none, an error when it is not a valid pattern. */
export function compile_pattern(variable: FunctionVariable): RegExp | null | { error: string } {
  const source = variable?.validation?.regex;
  if (source === undefined || source === null || source === "") return null;
  try {
    return new RegExp(String(source));
  } catch (failure) {
    return { error: String(failure) };
  }
}

export function matches_pattern(variable: FunctionVariable, value: unknown): boolean | { error: string } {
  const pattern = compile_pattern(variable);
  if (pattern === null) return true;
  if (!(pattern instanceof RegExp)) return pattern;
  return pattern.test(String(value));
}

/**
 * Whether the output choice can be used: empty, or an absolute path. Nothing
 * on the way expands "~" or resolves a relative path against a folder the
 * user sees, so such a text would land in a folder nobody chose.
 */
export function is_usable_save_path(save_to: PreparedTask["save_to"]): boolean {
  return [save_to.output_dir, save_to.output_file].every((path) => path === undefined || path === "" || path.startsWith("/"));
}

export function focus_id(variable: FunctionVariable): string {
  return variable.name === SAVE_TO ? "input-save-to-path" : `arg-${variable.name}`;
}

export interface FormRefusal {
  variable: FunctionVariable;
  focus_id: string;
  /** A translation key (a plain text when no translation exists for it). */
  notice: string;
  /** Arguments of the notice's placeholders. */
  notice_args: unknown[];
}

/** The first variable that refuses the prepared task, or null when all pass. */
export function validate_function_form(
  variables: unknown,
  prepared: PreparedTask,
  label_text: (value: unknown) => string = plain_text,
): FormRefusal | null {
  if (!Array.isArray(variables) || variables.length === 0) return null;
  for (const variable of variables as FunctionVariable[]) {
    if (!variable || typeof variable !== "object") continue;
    const refuse = (notice: string, notice_args: unknown[] = []): FormRefusal => ({
      variable,
      focus_id: focus_id(variable),
      notice,
      notice_args,
    });
    const visibility = check_when_matches(variable, prepared.args);
    if (visibility.malformed) return refuse(NOTICE_MALFORMED_KEY, [field_name(variable, label_text)]);
    if (!visibility.shown) continue;
    if (variable.name === SAVE_TO && !is_usable_save_path(prepared.save_to)) return refuse(NOTICE_SAVE_TO_NOT_ABSOLUTE_KEY);
    if (variable.required) {
      if (variable.name === SAVE_TO) {
        if (!prepared.save_to.output_dir && !prepared.save_to.output_file) return refuse(NOTICE_REQUIRED);
      } else {
        const value = prepared.args[variable.name];
        if (value === "" || value === undefined) return refuse(NOTICE_REQUIRED);
      }
    }
    if (variable.validation?.regex) {
      const value = variable.name === SAVE_TO ? prepared.save_to.output_dir ?? prepared.save_to.output_file : prepared.args[variable.name];
      // An optional field left empty is not checked against its pattern.
      if (!variable.required && (value === undefined || value === null || value === "")) continue;
      const matched = matches_pattern(variable, value);
      if (matched !== true) return refuse(matched === false ? NOTICE_INVALID : NOTICE_BAD_PATTERN_KEY, [field_name(variable, label_text)]);
    }
  }
  return null;
}

/** How a field is named in notices: its label's text and its name, or its name alone. */
export function field_name(variable: FunctionVariable, label_text: (value: unknown) => string = plain_text): string {
  const label = variable.label === undefined ? "" : label_text(variable.label);
  return label ? `${label} (${variable.name})` : String(variable.name);
}

function plain_text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/**
 * The parameters of the action "main": selected paths, then the output
 * choice, then every argument, and last, when the form has an output choice,
 * whether it was left at its default.
 */
export function build_action_params(selected: string[], prepared: PreparedTask): Args {
  const { is_default, ...output } = prepared.save_to;
  const params: Args = { input_paths: [...selected], ...output, ...prepared.args };
  if (typeof is_default === "boolean") params[SAVE_TO_IS_DEFAULT] = is_default;
  return params;
}

/** The output choice the user typed or chose: used as given, even when it equals the default. */
export function chosen_save_to(key: "output_dir" | "output_file", path: string): PreparedTask["save_to"] {
  return { [key]: path, is_default: false };
}

/** The output choice the form computed: left so, the script may read it as its own default. */
export function default_save_to(path: { output_dir: string } | { output_file: string }): PreparedTask["save_to"] {
  return { ...path, is_default: true };
}

/** The text under a field: the description of its current value, else its description. */
export function describe_variable_value(
  variable: FunctionVariable,
  value: unknown,
  localized_text: (value: unknown) => string,
  format_byte_size: (size: unknown, decimal?: boolean) => string,
): string {
  const per_value = variable.value_descriptions?.[String(value)];
  let text = localized_text(per_value);
  if (!text) text = localized_text(variable.description);
  if (text === "@human_readable_byte_size") text = `${format_byte_size(value, true)} (${format_byte_size(value, false)})`;
  return text || " ";
}

/**
 * The default output path: for a file, a free path beside the first selected
 * path with the target extension; for a folder, the first selected folder, or
 * the folder of the first selected file.
 */
export async function default_save_path(
  is_dir: boolean,
  first_path: string,
  to_format: string,
  call_action: (command: string, params: unknown) => Promise<any>,
): Promise<{ output_dir: string } | { output_file: string }> {
  if (!is_dir) {
    const answer = await call_action("path.make_unused_path", { input_file: first_path, ext: to_format });
    return { output_file: answer?.content };
  }
  const answer = await call_action("path.read", { path: first_path });
  return { output_dir: answer?.content?.is_file ? answer.content.parent_dir : first_path };
}

/** The fields whose conditions cannot be read, named for a notice when the form opens. */
export function malformed_fields(variables: FunctionVariable[], args: Args, label_text: (value: unknown) => string = plain_text): string[] {
  return variables
    .filter((variable) => variable && typeof variable === "object" && check_when_matches(variable, args).malformed)
    .map((variable) => field_name(variable, label_text));
}
