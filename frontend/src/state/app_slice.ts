// The page-wide part of the page state: settings, languages and translation,
// the application's version, the environment and the tool catalogue. Each
// change is a function from the slice to the next slice.
import type { LanguageList, MorvConfigItem, ToolCatalogue, ToolEntry, Translation, UiConfig, VersionState } from "../lib/globals";

export interface AppSlice {
  languages: LanguageList;
  translation?: Translation;
  ui: UiConfig;
  morvs: { [id: string]: MorvConfigItem };
  version: VersionState;
  is_debug: boolean | null;
  platform: string | null;
  /** The catalogue of programs and models; null until it is loaded. */
  tools: ToolCatalogue | null;
  /** Requests under way, each made once at a time. */
  loading: { isDebug?: boolean; platform?: boolean; toolFunctions?: boolean; fileFunctions?: boolean };
  updating: { functions?: boolean; i18n?: boolean };
  notice_install_new_app: boolean;
  /** The Creator stays in the navigation once it has been opened. */
  show_creator_page: boolean;
}

export function initial_app(): AppSlice {
  return {
    languages: [],
    translation: undefined,
    ui: {},
    morvs: {},
    version: {
      current: "",
      latest: "",
      checking: false,
      updating: false,
      newAppReady: false,
      checkFailed: false,
      newVerInfo: {},
    },
    is_debug: null,
    platform: null,
    tools: null,
    loading: {},
    updating: {},
    notice_install_new_app: false,
    show_creator_page: false,
  };
}

export function with_ui_items(app: AppSlice, items: Partial<UiConfig>): AppSlice {
  return { ...app, ui: { ...app.ui, ...items } };
}

export function with_morv_items(app: AppSlice, items: { [id: string]: MorvConfigItem }): AppSlice {
  return { ...app, morvs: { ...app.morvs, ...items } };
}

export function with_version<K extends keyof VersionState>(app: AppSlice, key: K, value: VersionState[K]): AppSlice {
  return { ...app, version: { ...app.version, [key]: value } };
}

/** The language list; a failed load keeps the list it had, with the reason. */
export function with_languages(app: AppSlice, languages: unknown): AppSlice {
  return { ...app, languages: Array.isArray(languages) ? languages : [] };
}

export function with_languages_failed(app: AppSlice, error: string): AppSlice {
  return { ...app, languages: Object.assign([...app.languages], { error }) };
}

/** A freshly loaded catalogue: nothing is known yet of any tool's availability or version. */
export function with_tool_catalogue(app: AppSlice, catalogue: { items?: unknown; [key: string]: unknown }): AppSlice {
  const loaded = catalogue.items && typeof catalogue.items === "object" ? (catalogue.items as { [id: string]: ToolEntry }) : {};
  const items: { [id: string]: ToolEntry } = {};
  for (const [id, item] of Object.entries(loaded)) items[id] = { ...item, available: null, version: null, installing: false };
  return { ...app, tools: { ...catalogue, items } };
}

export function with_tool_changes(app: AppSlice, id: string, changes: Partial<ToolEntry>): AppSlice {
  const item = app.tools?.items[id];
  if (!app.tools || !item) return app;
  return { ...app, tools: { ...app.tools, items: { ...app.tools.items, [id]: { ...item, ...changes } } } };
}

export function with_flags<K extends "loading" | "updating">(app: AppSlice, key: K, flags: AppSlice[K]): AppSlice {
  return { ...app, [key]: { ...app[key], ...flags } };
}
