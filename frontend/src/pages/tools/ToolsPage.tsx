// The Tools page: one row per program and model of the catalogue, each with
// its availability, version, install button or manual notice.
import { Button, CircularProgress, Link, Spinner } from "@heroui/react";
import { CircleCheck, CircleDashed } from "lucide-react";
import { useEffect } from "react";
import toast from "react-hot-toast";
import { useNavigate } from "react-router-dom";
import { open_link } from "../../lib/bridge";
import { get_lang, localized_text, translate, use_translate } from "../../lib/i18n";
import { with_tool_changes } from "../../state/app_slice";
import { update_page, use_page } from "../../state/page_store";
import { run_function_task } from "../../tasks/page_runner";
import type { CatalogueEntry } from "../../tasks/types";
import {
  check_tool_version,
  evaluate_version,
  install_tool,
  is_manual,
  manual_links,
  type ToolRecord,
  type ToolsEnv,
} from "./tools_logic";

/** The rules' world for the tool `id` of the catalogue. */
const tools_env = (id: string): ToolsEnv => ({
  run_tool_task: (record, action_name, callbacks) =>
    run_function_task({ task_type: "tool", the_function: record as unknown as CatalogueEntry, action_name, ...callbacks }),
  update: (_record, changes) => update_page("app", (app) => with_tool_changes(app, id, changes)),
  title_of: (record) => localized_text(record.profile?.title),
  notify_error: (title, message) =>
    toast.error(`${translate("Failed to install {0}.", [title])} ${translate(message)}`, { duration: 4000 }),
  notify_success: (title) => toast.success(translate("app.tools.install-success", [title]), { duration: 3000 }),
});

function ManualNotice({ record }: { record: ToolRecord }) {
  const T = use_translate();
  const links = manual_links(record, get_lang());
  return (
    <div className="manual-notice text-sm text-warning">
      {T("Please install it manually.")}
      {links.length > 0 && (
        <span>
          {" "}
          {T("You can refer to")}{" "}
          {links.map((link) => (
            <Link key={link.url} size="sm" className="mr-2 cursor-pointer" onPress={() => void open_link(link.url)}>
              {link.text}
            </Link>
          ))}
        </span>
      )}
    </div>
  );
}

function InstallState({ record }: { record: ToolRecord }) {
  const T = use_translate();
  const progress = record.installProgress;
  if (!progress) {
    return (
      <span className="flex items-center gap-2 text-sm">
        <Spinner size="sm" /> {T("app.tools.auto-installing")}
      </span>
    );
  }
  const value = progress.value ?? 0;
  return (
    <span className="flex items-center gap-2 text-sm">
      <CircularProgress size="sm" aria-label="install progress" isIndeterminate={!value} value={value} showValueLabel={!!value} />
      {T(progress.message || "app.tools.auto-installing")}
    </span>
  );
}

function ToolRow({ id }: { id: string }) {
  const T = use_translate();
  const record = use_page("app", (app) => app.tools?.items[id]) as ToolRecord | undefined;
  const env = tools_env(id);

  // Once per row: the version is asked for unless a query or installation is under way or done.
  useEffect(() => {
    if (!record) return;
    if (!record.checking && !record.installing && !record.checked) {
      void check_tool_version(record, env).then(() => env.update(record, { checked: true }));
    }
  }, [id, Boolean(record)]);

  useEffect(() => {
    if (!record) return;
    const changes = evaluate_version(record);
    if (changes) env.update(record, changes);
  }, [record?.version, record?.checking, record?.installing]);

  if (!record) return null;
  const is_model = record.func_type === "tool.model";
  const show_error = record.error && record.available !== false;
  return (
    <div
      aria-label={is_model ? `ToolRow-${id}` : undefined}
      data-tool={id}
      className="tool-row flex flex-col gap-1 rounded-lg bg-content1 p-3"
    >
      <div className="flex flex-wrap items-center gap-3">
        {record.available === true ? (
          <CircleCheck size={18} className="text-success" data-available="true" />
        ) : (
          <CircleDashed size={18} className="text-default-400" data-available={String(record.available)} />
        )}
        <span className="font-medium">{localized_text(record.profile?.title)}</span>
        {!is_model && record.version && <span className="tool-version text-sm text-default-500">v{record.version}</span>}
        {record.available === false &&
          (is_manual(record) ? (
            <ManualNotice record={record} />
          ) : (
            !record.installing && (
              <Button size="sm" color="primary" variant="flat" data-action="install" onPress={() => void install_tool(record, env)}>
                {T("app.tools.install")}
              </Button>
            )
          ))}
        {record.checking && (
          <span className="flex items-center gap-2 text-sm">
            <Spinner size="sm" /> {T("app.tools.checking")}
          </span>
        )}
        {record.installing && <InstallState record={record} />}
        {record.profile?.website && (
          <Link size="sm" className="ml-auto cursor-pointer" onPress={() => void open_link(String(record.profile?.website))}>
            {T("app.tools.website")}
          </Link>
        )}
      </div>
      {show_error ? (
        <div className="tool-error text-sm text-danger">{T(String(record.error), [], false)}</div>
      ) : (
        <div className="tool-summary text-sm text-default-500">{localized_text(record.profile?.summary)}</div>
      )}
    </div>
  );
}

function ToolSection({ title, ids }: { title: string; ids: string[] | undefined }) {
  const T = use_translate();
  const loaded = use_page("app", (app) => app.tools !== null);
  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-lg font-semibold">{title}</h2>
      {!loaded ? (
        <Spinner size="sm" className="self-start" />
      ) : ids && ids.length > 0 ? (
        ids.map((id) => <ToolRow key={id} id={id} />)
      ) : (
        <span className="text-sm text-default-500">({T("app.tools.no-tools")})</span>
      )}
    </section>
  );
}

export function ToolsPage() {
  const T = use_translate();
  const navigate = useNavigate();
  const tools = use_page("app", (app) => app.tools);
  return (
    <div className="tools-page flex flex-col gap-6 p-8">
      <h1 className="text-2xl font-bold">{T("app.tools.title")}</h1>
      <div className="flex flex-col gap-1 text-sm text-default-600">
        <p>{T("app.tools.description")}</p>
        <p>
          {T("If you encounter difficulties in installing the tool, you can contact us for help.")}{" "}
          <Link size="sm" className="cursor-pointer" onPress={() => navigate("/settings#section-contact")}>
            {T("app.tools.contact")}
          </Link>
        </p>
      </div>
      <ToolSection title={T("app.tools.executable-tools")} ids={tools?.exe_names} />
      <ToolSection title={T("app.tools.model-tools")} ids={tools?.model_names} />
    </div>
  );
}
