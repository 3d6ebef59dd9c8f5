// The page's bridge to the back end: one routine per front-end command, the
// failure report to the back-end log, and a few routines every page shares.
import toast from "react-hot-toast";
import type { Json } from "./globals";
import { SITE_HOME, is_site_address } from "./site";

type Params = unknown;

function shell() {
  const bridge = window.__QUILLMARSH__;
  if (!bridge) throw "The window shell is not available";
  return bridge;
}

/** Sends one command to the shell; answers are JSON texts, failures plain texts. */
export async function invoke_raw(command: string, args: { [key: string]: unknown }): Promise<string> {
  return shell().invoke(command, args);
}

export async function invoke_json<T = any>(command: string, args: { [key: string]: unknown }): Promise<T> {
  const text = await invoke_raw(command, args);
  return JSON.parse(text) as T;
}

/** Parameters as JSON text; "{}" when absent, null or otherwise false. */
function params_text(params: Params): string {
  return params ? JSON.stringify(params) : "{}";
}

/** A call of the settings command: `action` on the settings document `scope`. */
export async function call_config<T = any>(scope: string, action: string, params?: Params): Promise<T> {
  return invoke_json<T>("config_call", { scope, action, params: params_text(params) });
}

/**
 * A built-in action or router command. Without parameters no `params` is sent
 * (the back end refuses such a call); the page itself always passes an object.
 */
export async function call_action<T = any>(action: string, params?: Params): Promise<T> {
  const args: { [key: string]: unknown } = { action };
  if (params !== undefined) args.params = JSON.stringify(params);
  return invoke_json<T>("action_call", args);
}

/** A command of a file-function script, through the command gate. */
export async function invoke_file_function_command<T = any>(command: string, params?: Params): Promise<T> {
  const sent = params_text(params);
  try {
    return await invoke_json<T>("file_function_command_invoke", { command, params: sent });
  } catch (failure) {
    log_error(`${failure_text(failure)}. Args: ${JSON.stringify({ command, params: sent })}`);
    throw failure;
  }
}

/** Writes a page failure to the back-end log at error level. */
export function log_error(value: unknown): Promise<void> {
  return call_action("log.error", { msg: "[FRONTEND] " + JSON.stringify(value) }).then(
    () => undefined,
    (failure) => console.error("Failed to call log error:", failure_text(failure)),
  );
}

/** A failure the user is not told of: to the console and the back-end log, as `{what: failure}`. */
export function log_failure(what: string, failure: unknown): void {
  console.error(`${what}:`, failure);
  void log_error({ [what]: failure as Json });
}

export function failure_text(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return JSON.stringify(failure) ?? String(failure);
}

export async function get_config_all<T = any>(scope: string): Promise<T> {
  try {
    return await call_config<T>(scope, "get_all");
  } catch (failure) {
    log_failure("get_config_all error", failure);
    throw failure;
  }
}

/** Stores the items in the settings document `scope`; fails when they are not stored. */
export async function set_config_items(scope: string, items: { [key: string]: unknown }): Promise<void> {
  await call_config(scope, "set", items);
}

/** The address `open_link` opens: product pages and others carry a referrer. */
export function link_with_referrer(url: string): string {
  if (url.startsWith("mailto:")) return url;
  const joiner = url.includes("?") ? "&" : "?";
  if (is_site_address(url)) return `${url}${joiner}referrer=app`;
  return `${url}${joiner}referrer=${SITE_HOME}?app`;
}

export async function open_link(url: string): Promise<void> {
  const target = link_with_referrer(url);
  console.log("open.link:", target);
  try {
    await call_action("url.open", { url: target });
  } catch (failure) {
    console.error("open.link error:", failure);
    toast.error(failure_text(failure), { duration: 3000 });
  }
}

export async function locate_paths(paths: string[]): Promise<void> {
  try {
    await call_action("path.locate", { input_paths: paths });
  } catch (failure) {
    console.error("path.locate error:", failure);
    toast.error(failure_text(failure), { duration: 3000 });
  }
}

export async function request_free_path(options: {
  path: string;
  ext: string;
  callback: (path: string) => void;
}): Promise<void> {
  try {
    const answer = await call_action("path.make_unused_path", { input_file: options.path, ext: options.ext });
    options.callback(answer?.content);
  } catch (failure) {
    log_failure("make_unused_file_path error", failure);
  }
}

// Services of the desktop shell.

export interface DialogOptions {
  title?: string;
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: { name: string; extensions: string[] }[];
}

/** The shell's open dialog: null when cancelled, else a path (or a list with `multiple`). The options are the arguments. */
export async function dialog_open(options: DialogOptions): Promise<unknown> {
  return invoke_json("plugin:dialog|open", { ...options });
}

export async function app_version(): Promise<string> {
  return invoke_json<string>("plugin:app|version", {});
}

export function listen(event: string, handler: (payload: any) => void): () => void {
  const bridge = window.__QUILLMARSH__;
  if (!bridge?.listen) return () => {};
  return bridge.listen(event, handler);
}

/** The shell's save dialog: null when cancelled, else the chosen path. */
export async function dialog_save(options: { [key: string]: unknown }): Promise<unknown> {
  return invoke_json("plugin:dialog|save", { ...options });
}
