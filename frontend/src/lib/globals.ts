// Page-wide objects: attached to `window` once, before the page is drawn, and
// read and changed directly by every module for the page's whole life.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

export interface LanguageEntry {
  code: string;
  name: string;
}

export type LanguageList = LanguageEntry[] & { error?: string };

export interface Translation {
  app?: JsonObject;
  "file-info"?: JsonObject;
  messages?: { [key: string]: Json };
  [key: string]: Json | undefined;
}

export interface UiConfig {
  lang?: string;
  switchAutoUpdate?: boolean;
  appUpdatesCheckingLastTime?: number;
  functionsUpdateLastTime?: number;
  i18nUpdateLastTime?: number;
  [key: string]: Json | undefined;
}

export interface MorvConfigItem {
  star: boolean;
  [key: string]: Json;
}

export interface VersionState {
  current: string;
  latest: string;
  checking: boolean;
  updating: boolean;
  newAppReady: boolean;
  /** The last application check failed (no network, a server error): nothing is known about a newer version. */
  checkFailed: boolean;
  newVerInfo: string | JsonObject;
  newAppDownloaded?: boolean;
  installerPath?: string;
}

export interface ToolEntry {
  available?: boolean | null;
  version?: string | null;
  installing?: boolean;
  [key: string]: unknown;
}

/** "tool_data.get_all_tools": the records by id, and the ids of each kind in order. */
export interface ToolCatalogue {
  items: { [id: string]: ToolEntry };
  exe_names?: string[];
  model_names?: string[];
  [key: string]: unknown;
}

/** A file task as far as the page layout reads it; the task runner fills the rest. */
export interface FunctionTask {
  status?: { running?: boolean; result_read?: boolean; [key: string]: unknown };
  result?: { status?: string; [key: string]: unknown };
  [key: string]: unknown;
}

export interface PreparedTask {
  file_function_name: string;
  save_to: { [key: string]: unknown };
  args: { [key: string]: unknown };
  [key: string]: unknown;
}

export interface AppState {
  languages: LanguageList;
  translation?: Translation;
  isLoading: {
    isDebug?: boolean;
    platform?: boolean;
    toolFunctions?: boolean;
    fileFunctions?: boolean;
  };
  isUpdating: { functions?: boolean; i18n?: boolean };
  version: VersionState;
  config: { ui: UiConfig; morvs: { [id: string]: MorvConfigItem } };
  event_bounds: { disable_context_menu?: boolean; notify_user?: boolean; file_drop?: boolean };
  tools: ToolCatalogue | null;
  paths: { selected: string[]; parsed: unknown[]; infos: { [path: string]: unknown } };
}

export interface FileTaskManager {
  tasks: { [id: string]: FunctionTask };
  prepared: PreparedTask;
  init_prepared(): void;
}

export interface CreatorState {
  curEditor: string;
  curPreview: string;
  fonts: { [key: string]: unknown };
  png: { [key: string]: unknown };
  svg: { [key: string]: unknown };
}

export interface ShellBridge {
  invoke(command: string, args: { [key: string]: unknown }): Promise<string>;
  listen?(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    app: AppState;
    fileTaskManager: FileTaskManager;
    toolTasks: { [id: string]: unknown };
    creator: CreatorState;
    __QUILLMARSH__?: ShellBridge;
  }
}

export function new_app_state(): AppState {
  return {
    languages: [],
    translation: undefined,
    isLoading: {},
    isUpdating: {},
    version: {
      current: "",
      latest: "",
      checking: false,
      updating: false,
      newAppReady: false,
      checkFailed: false,
      newVerInfo: {},
    },
    config: { ui: {}, morvs: {} },
    event_bounds: {},
    tools: null,
    paths: { selected: [], parsed: [], infos: {} },
  };
}

export function new_file_task_manager(): FileTaskManager {
  const manager: FileTaskManager = {
    tasks: {},
    prepared: { file_function_name: "", save_to: {}, args: {} },
    init_prepared() {
      manager.prepared = { file_function_name: "", save_to: {}, args: {} };
    },
  };
  return manager;
}

/** Creates the four page-wide objects; they are created once per page life. */
export function install_page_objects(target: Window = window): void {
  if (target.app) return;
  target.app = new_app_state();
  target.fileTaskManager = new_file_task_manager();
  target.toolTasks = {};
  target.creator = { curEditor: "dom", curPreview: "svg", fonts: {}, png: {}, svg: {} };
  target.fileTaskManager.init_prepared();
}

// The page redraws on its own schedule; a module that changes window.app in a
// way the user should see at once (a translation arriving) asks for a redraw here.
type Listener = () => void;
const app_listeners = new Set<Listener>();

export function on_app_changed(listener: Listener): () => void {
  app_listeners.add(listener);
  return () => app_listeners.delete(listener);
}

export function notify_app_changed(): void {
  for (const listener of [...app_listeners]) listener();
}
