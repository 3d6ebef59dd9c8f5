// The records the page shares between its modules (settings, versions, tools,
// tasks as the navigation reads them) and the window shell's bridge. The page
// state holding them is state/page_store.ts.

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

export interface ShellBridge {
  invoke(command: string, args: { [key: string]: unknown }): Promise<string>;
  listen?(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __QUILLMARSH__?: ShellBridge;
  }
}
