// A stand-in for the window shell, for a development server or the mock build
// outside the window. The program's own build never includes it.
import toast from "react-hot-toast";
import type { ShellBridge } from "../lib/globals";
import { update_page } from "../state/page_store";
import { with_task } from "../state/tasks_slice";
import type { FunctionTask } from "../tasks/types";

const translations = import.meta.glob("../../../resources/i18n/*/*.json", { eager: true, import: "default" });

function translation_of(lang: string): { [key: string]: unknown } {
  const result: { [key: string]: unknown } = {};
  for (const [path, value] of Object.entries(translations)) {
    const match = path.match(/i18n\/([^/]+)\/([^/]+)\.json$/);
    if (match && match[1] === lang) result[match[2]] = value;
  }
  return result;
}

const documents: { [scope: string]: { [key: string]: unknown } } = { ui: {}, file_function: {} };

function ok(content: unknown): string {
  return JSON.stringify({ content, error: null });
}

async function answer(command: string, args: { [key: string]: any }): Promise<string> {
  if (command === "config_call") {
    const params = JSON.parse(args.params ?? "{}");
    if (args.action === "get_all") return JSON.stringify(documents[args.scope] ?? {});
    if (args.action === "set") {
      Object.assign((documents[args.scope] ??= {}), params);
      return JSON.stringify(documents[args.scope]);
    }
    throw `Unknown action: ${args.action}`;
  }
  if (command === "action_call") {
    const params = JSON.parse(args.params ?? "{}");
    switch (args.action) {
      case "i18n.load.languages":
        return ok([
          { code: "en", name: "English" },
          { code: "zh", name: "简体中文" },
        ]);
      case "i18n.load.translation":
        return ok(translation_of(params.lang_code));
      case "env.is_debug":
        return ok(true);
      case "env.platform":
        return ok("linux");
      case "tool_data.get_all_tools":
        return ok({ items: [] });
      case "load.tools":
      case "load.file.functions":
      case "log.error":
        console.info("[mock shell]", args.action, params);
        return JSON.stringify("ok");
      default:
        throw `Unknown command: ${args.action}`;
    }
  }
  if (command === "plugin:app|version") return JSON.stringify("0.7.2");
  throw `Command ${command} not allowed in the mock shell`;
}

// "?mock_tasks=running" (or failed, finished) seeds one file task before the
// first drawing, to look at the navigation's task badge.
function seed_tasks(): void {
  const form = new URLSearchParams(window.location.search).get("mock_tasks");
  if (!form) return;
  const mock = {
    task_id: "mock",
    status: { running: form === "running", result_read: false },
    result: form === "running" ? {} : { status: form === "failed" ? "error" : "ok" },
  } as unknown as FunctionTask;
  queueMicrotask(() => update_page("tasks", (tasks) => with_task(tasks, "file", mock)));
}

// "?mock_notices" shows one notice of each kind, to look at the notice area.
function show_notices(): void {
  if (!new URLSearchParams(window.location.search).has("mock_notices")) return;
  setTimeout(() => {
    toast("A plain notice");
    toast.success("A success notice");
    toast.error("An error notice with a long text that wraps when it does not fit in one line of the window");
    toast.loading("Waiting for a tool");
  }, 300);
}

export function install_mock_shell(): void {
  seed_tasks();
  show_notices();
  const bridge: ShellBridge = {
    invoke: (command, args) => answer(command, args),
    listen: () => () => {},
  };
  window.__QUILLMARSH__ = bridge;
}
