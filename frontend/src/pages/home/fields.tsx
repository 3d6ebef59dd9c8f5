// The widgets of the function form, one per variable type. Values live in
// the prepared task of the Home slice; each change is made through `edit`.
import { Autocomplete, AutocompleteItem, Button, Input, Switch } from "@heroui/react";
import { FolderOpen } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { call_action, dialog_open, dialog_save } from "../../lib/bridge";
import { format_byte_size, localized_text, translate as T } from "../../lib/i18n";
import {
  chosen_save_to,
  DEFAULT_WIDTH,
  default_save_path,
  default_save_to,
  describe_variable_value,
  is_usable_save_path,
  matches_pattern,
  NOTICE_INVALID,
  NOTICE_SAVE_TO_NOT_ABSOLUTE_KEY,
  number_from_text,
  save_to_is_dir,
  type FunctionVariable,
  type PreparedTask,
} from "./form_logic";
import { dialog_paths } from "../../lib/selection";
import { read_page } from "../../state/page_store";

export interface FieldProps {
  variable: FunctionVariable;
  kind: string;
  prepared: PreparedTask;
  error: string;
  set_error: (name: string, text: string) => void;
  /** Changes the prepared task (a copy of it; the form draws again). */
  edit: (change: (prepared: PreparedTask) => void) => void;
  is_multiple_files: boolean;
}

function describe(variable: FunctionVariable, value: unknown): string {
  return describe_variable_value(variable, value, localized_text, format_byte_size);
}

function width_of(variable: FunctionVariable): string {
  return variable.style_width || DEFAULT_WIDTH;
}

function shown_value(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

/** Number, text and colour fields. */
export function InputField({ variable, kind, prepared, error, set_error, edit }: FieldProps) {
  const name = variable.name;
  const value = prepared.args[name];
  const unit = localized_text(variable.unit);
  const clear_value = kind === "color" ? "transparent" : "";
  const clearable = !unit && kind !== "float";
  // Emptied from the keyboard, the field shows the empty text while it keeps
  // its value (only the clear button empties a field); what is typed next
  // replaces the value, and leaving the field empty shows the value again.
  const [emptied, set_emptied] = useState(false);
  const on_change = (text: string) => {
    set_emptied(text === "");
    if (text === "") return;
    let stored: unknown = text;
    if (kind === "integer" || kind === "float") {
      stored = number_from_text(kind, text);
      if (stored === undefined) return set_error(name, T(NOTICE_INVALID));
    }
    set_error(name, "");
    if (matches_pattern(variable, stored) !== true) set_error(name, T(NOTICE_INVALID));
    edit((p) => {
      p.args[name] = stored;
    });
  };
  const is_number = kind === "integer" || kind === "float";
  return (
    <div className={width_of(variable)}>
      <Input
        id={`arg-${name}`}
        name={name}
        type={is_number ? "number" : kind === "color" ? "color" : "text"}
        label={localized_text(variable.label) || name}
        placeholder={localized_text(variable.placeholder)}
        value={emptied ? "" : shown_value(value)}
        onBlur={() => set_emptied(false)}
        step={is_number ? String(variable.step ?? (kind === "float" ? 0.1 : 1)) : undefined}
        min={variable.min as number | undefined}
        max={variable.max as number | undefined}
        endContent={unit ? <span className="text-small text-default-400">{unit}</span> : undefined}
        isClearable={clearable}
        onClear={
          clearable
            ? () => {
                set_emptied(false);
                edit((p) => {
                  p.args[name] = clear_value;
                });
              }
            : undefined
        }
        onValueChange={on_change}
        validationBehavior="aria"
        isInvalid={Boolean(error)}
        errorMessage={error}
        description={kind === "color" ? T(shown_value(value)) : describe(variable, value)}
      />
    </div>
  );
}

export function SelectField({ variable, prepared, edit }: FieldProps) {
  const name = variable.name;
  const options = Array.isArray(variable.options) ? variable.options : [];
  const value = prepared.args[name];
  const key_of = (v: unknown) => JSON.stringify(v ?? null);
  return (
    <div className={width_of(variable)}>
      <Autocomplete
        id={`arg-${name}`}
        label={localized_text(variable.label) || name}
        placeholder={localized_text(variable.placeholder)}
        selectedKey={value === undefined ? null : key_of(value)}
        onSelectionChange={(key) => {
          if (key === null || key === undefined) return; // clearing the choice is ignored
          const option = options.find((o) => key_of(o.value) === key);
          if (!option) return;
          edit((p) => {
            p.args[name] = option.value;
          });
        }}
        description={describe(variable, value)}
      >
        {options.map((option) => (
          <AutocompleteItem key={key_of(option.value)}>{localized_text(option.label) || shown_value(option.value)}</AutocompleteItem>
        ))}
      </Autocomplete>
    </div>
  );
}

export function SwitchField({ variable, prepared, edit }: FieldProps) {
  const name = variable.name;
  const on = prepared.args[name] === true;
  return (
    <div className={DEFAULT_WIDTH + " flex items-center"}>
      <Switch
        id={`arg-${name}`}
        isSelected={on}
        onValueChange={(selected) =>
          edit((p) => {
            p.args[name] = selected;
          })
        }
      >
        {localized_text((on ? variable.true : variable.false)?.label) || localized_text(variable.label) || name}
      </Switch>
    </div>
  );
}

export function FileField({ variable, prepared, edit }: FieldProps) {
  const name = variable.name;
  const browse = async () => {
    const filters = (variable.filters ?? []).map((f) => ({ name: localized_text(f.name), extensions: f.extensions ?? [] }));
    const answer = await dialog_open({ multiple: false, directory: false, filters }).catch((failure) => {
      console.error("open dialog:", failure);
      return null;
    });
    const [path] = dialog_paths(answer);
    if (!path) return;
    edit((p) => {
      p.args[name] = path;
    });
  };
  return (
    <div className="w-full">
      <Input
        id={`arg-${name}`}
        isReadOnly
        label={localized_text(variable.label) || name}
        value={shown_value(prepared.args[name])}
        description={localized_text(variable.description) || " "}
        endContent={
          <Button isIconOnly size="sm" variant="light" aria-label="browse" onPress={browse}>
            <FolderOpen size={16} />
          </Button>
        }
      />
    </div>
  );
}

/** The output chooser: a folder or a file, with a default path beside the selection. */
export function SaveToField({ variable, prepared, error, set_error, edit, is_multiple_files }: FieldProps) {
  const is_dir = save_to_is_dir(variable, is_multiple_files);
  const key = is_dir ? "output_dir" : "output_file";
  if (prepared.args.to_format === undefined || prepared.args.to_format === null || prepared.args.to_format === "") {
    if (variable.to_format !== undefined) prepared.args.to_format = variable.to_format;
  }
  const to_format = shown_value(prepared.args.to_format || variable.to_format);
  // A default that arrives after the user has typed or chosen a path does not replace it.
  const latest = useRef(0);
  const store = (path: string) => {
    latest.current += 1;
    const save_to = chosen_save_to(key, path);
    set_error(variable.name, is_usable_save_path(save_to) ? "" : T(NOTICE_SAVE_TO_NOT_ABSOLUTE_KEY));
    edit((p) => {
      p.save_to = save_to;
    });
  };
  useEffect(() => {
    const first = read_page("home").selected[0];
    if (!first) return;
    const ticket = ++latest.current;
    default_save_path(is_dir, first, to_format, (command, params) => call_action(command, params)).then(
      (path) => {
        if (ticket !== latest.current) return;
        edit((p) => {
          p.save_to = default_save_to(path);
        });
      },
      (failure) => console.error("default save path:", failure),
    );
  }, [to_format, is_dir]);
  const browse = async () => {
    const options = { title: T("app.option.select_save_to_path"), defaultPath: shown_value(prepared.save_to[key]) };
    const answer = await (is_dir ? dialog_open({ ...options, directory: true, multiple: false }) : dialog_save(options)).catch(
      (failure) => {
        console.error("save dialog:", failure);
        return null;
      },
    );
    const [path] = dialog_paths(answer);
    if (path) store(path);
  };
  // The browse button stands beside the field: inside it, it would take the
  // place of the clear button, and vanish with it once the path is empty.
  return (
    <div className="save-to-field flex w-full items-start gap-2">
      <Input
        id="input-save-to-path"
        className="min-w-0 flex-1"
        label={T("app.option.save_to")}
        value={shown_value(prepared.save_to[key])}
        isClearable
        onClear={() => store("")}
        onValueChange={store}
        description={localized_text(variable.description) || " "}
        validationBehavior="aria"
        isInvalid={Boolean(error)}
        errorMessage={error}
      />
      <Button isIconOnly variant="flat" className="mt-2" aria-label="browse" data-action="browse-save-to" onPress={browse}>
        <FolderOpen size={18} />
      </Button>
    </div>
  );
}
