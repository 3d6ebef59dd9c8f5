// The shared state handed to every page and to the page layout.
import { createContext, useCallback, useContext, useEffect, useReducer, useRef, useState } from "react";
import type { Dispatch, ReactNode, SetStateAction } from "react";
import toast from "react-hot-toast";
import { call_action, log_failure, set_config_items } from "../lib/bridge";
import { clean_code } from "../lib/correct_code";
import { on_app_changed, type MorvConfigItem, type UiConfig, type VersionState } from "../lib/globals";
import { get_lang, translate } from "../lib/i18n";
import { disable_context_menu, request_environment, start_catalogue_timers } from "../lib/startup";
import { on_paths_change, open_file_dialog_for_task_source, type PathsChange } from "../lib/selection";

export { dialog_paths, set_paths_change_handler, type PathsChange } from "../lib/selection";
import { run_auto_updates } from "../lib/updates";
import { bgDotsBlack, bgDotsWhite, type CanvasBackground } from "./canvas_backgrounds";

export { bgDotsBlack, bgDotsWhite, type CanvasBackground } from "./canvas_backgrounds";
import { reparse_selection } from "../pages/home/selection_update";

type Setter<T> = Dispatch<SetStateAction<T>>;

export interface TemplateEntry {
  name: string;
  meta?: { content_file?: string; canvas?: { background?: string; width?: number; height?: number } };
  content?: string;
  [key: string]: unknown;
}

/** The fields with a setter of their own. */
export interface SharedFields {
  uiConfig: UiConfig;
  isNoticeInstallNewApp: boolean;
  parsedPaths: unknown[];
  supportedFileFunctions: { [key: string]: unknown };
  selectedFileFunctionName: string;
  showModalMorv: boolean;
  showModalMorvFinder: boolean;
  fileInfos: { [path: string]: unknown };
  curFileInfoPath: string;
  showModelFileMetadata: boolean;
  selectedTaskId: string | null;
  showTaskResult: boolean;
  showCreatorPage: boolean;
  codeLatestForEditor: string;
  codeForCodeEditor: string;
  codeForDomEditor: string;
  codeForJsxCompiler: string;
  svgForPngRender: string | null;
  canvasSize: { width: number; height: number };
  canvasBgValue: string;
  canvasBgColor: string;
  emojiType: string;
  templateScope: string;
  templateCategory: string;
  templates: TemplateEntry[];
  curTemplate: TemplateEntry | null;
}

type SettersOf<T> = {
  [K in keyof T as `set${Capitalize<string & K>}`]: Setter<T[K]>;
};

export type PassingProps = SharedFields &
  Omit<SettersOf<SharedFields>, "setShowModelFileMetadata"> & {
    setShowModalFileMetadata: Setter<boolean>;
    isDebug: boolean | null;
    platform: string | null;
    appVersion: VersionState;
    T: typeof translate;
    get_lang: typeof get_lang;
    updateAppVersion: <K extends keyof VersionState>(key: K, value: VersionState[K]) => void;
    updateUiConfigItems: (items: Partial<UiConfig>) => void;
    updateMorvConfigItems: (items: { [id: string]: MorvConfigItem }) => void;
    on_paths_change: (change: PathsChange) => void;
    openFileDialogForTaskSource: (options?: { isMultiple?: boolean; isDirectory?: boolean; isAppend?: boolean }) => Promise<void>;
    correctCode: (options: { code: string; silent?: boolean }) => string;
    bgDotsBlack: CanvasBackground;
    bgDotsWhite: CanvasBackground;
  };

function initial_fields(): SharedFields {
  return {
    uiConfig: window.app.config.ui,
    isNoticeInstallNewApp: false,
    parsedPaths: [],
    supportedFileFunctions: {},
    selectedFileFunctionName: "",
    showModalMorv: false,
    showModalMorvFinder: false,
    fileInfos: {},
    curFileInfoPath: "",
    showModelFileMetadata: false,
    selectedTaskId: null,
    showTaskResult: false,
    showCreatorPage: false,
    codeLatestForEditor: "",
    codeForCodeEditor: "",
    codeForDomEditor: "",
    codeForJsxCompiler: "",
    svgForPngRender: null,
    canvasSize: { width: 500, height: 500 },
    canvasBgValue: "",
    canvasBgColor: "",
    emojiType: "twemoji",
    templateScope: "",
    templateCategory: "",
    templates: [],
    curTemplate: null,
  };
}

export function correctCode({ code, silent = false }: { code: string; silent?: boolean }): string {
  const cleaned = clean_code(code ?? "");
  if (!silent && cleaned.warning) toast.error(cleaned.warning);
  return cleaned.code;
}

const PassingPropsContext = createContext<PassingProps | null>(null);

export function usePassingProps(): PassingProps {
  const props = useContext(PassingPropsContext);
  if (!props) throw new Error("usePassingProps outside PassingPropsProvider");
  return props;
}

function capitalize(name: string): string {
  return name.charAt(0).toUpperCase() + name.slice(1);
}

export function PassingPropsProvider({ children }: { children: ReactNode }) {
  // One state hook per field, always in the same order.
  const [defaults] = useState(initial_fields);
  const fields = {} as { [key: string]: unknown };
  const setters = {} as { [key: string]: unknown };
  for (const key of Object.keys(defaults) as (keyof SharedFields)[]) {
    // eslint-disable-next-line react-hooks/rules-of-hooks
    const [value, setValue] = useState(defaults[key]);
    fields[key] = value;
    setters[key === "showModelFileMetadata" ? "setShowModalFileMetadata" : `set${capitalize(key)}`] = setValue;
  }
  const shared = fields as unknown as SharedFields;
  const set = setters as unknown as PassingProps;

  const [isDebug, setIsDebug] = useState<boolean | null>(null);
  const [platform, setPlatform] = useState<string | null>(null);
  const [appVersion, setAppVersion] = useState<VersionState>(() => ({ ...window.app.version }));
  const [, redraw] = useReducer((n: number) => n + 1, 0);

  useEffect(() => on_app_changed(redraw), []);

  // The settings copy may have been replaced since the last drawing.
  useEffect(() => {
    if (shared.uiConfig !== window.app.config.ui) set.setUiConfig(window.app.config.ui);
  });

  const updateAppVersion = useCallback(<K extends keyof VersionState>(key: K, value: VersionState[K]) => {
    window.app.version[key] = value;
    setAppVersion({ ...window.app.version });
  }, []);

  const updateUiConfigItems = useCallback((items: Partial<UiConfig>) => {
    window.app.config.ui = { ...window.app.config.ui, ...items };
    set.setUiConfig(window.app.config.ui);
    set_config_items("ui", items).catch((failure) => log_failure("set_config_items error", failure));
  }, []);

  const updateMorvConfigItems = useCallback((items: { [id: string]: MorvConfigItem }) => {
    window.app.config.morvs = { ...window.app.config.morvs, ...items };
    redraw();
    set_config_items("file_function", items).catch((failure) => log_failure("set_config_items error", failure));
  }, []);

  // After the first drawing: debug flag, platform and the two catalogue loads.
  useEffect(() => {
    request_environment(setIsDebug, setPlatform);
    // A selection made before the functions were loaded is matched again.
    start_catalogue_timers(1000, () => {
      if (propsRef.current) void reparse_selection(propsRef.current);
    });
  }, []);

  useEffect(() => {
    if (isDebug !== null && isDebug !== true) disable_context_menu();
  }, [isDebug]);

  const propsRef = useRef<PassingProps | null>(null);
  const updateTimerStarted = useRef(false);
  useEffect(() => {
    if (platform === null || updateTimerStarted.current) return;
    updateTimerStarted.current = true;
    setTimeout(() => {
      if (propsRef.current) run_auto_updates(propsRef.current);
    }, 5000);
  }, [platform]);

  useTemplateLoading(shared, set);

  const props = {
    ...shared,
    ...set,
    isDebug,
    platform,
    appVersion,
    T: translate,
    get_lang,
    updateAppVersion,
    updateUiConfigItems,
    updateMorvConfigItems,
    on_paths_change,
    openFileDialogForTaskSource: open_file_dialog_for_task_source,
    correctCode,
    bgDotsBlack,
    bgDotsWhite,
  } as PassingProps;
  propsRef.current = props;

  return <PassingPropsContext.Provider value={props}>{children}</PassingPropsContext.Provider>;
}

/** Template loading for the Creator page, so the page finds its template ready. */
function useTemplateLoading(shared: SharedFields, set: PassingProps) {
  const { templateScope, templateCategory, templates, curTemplate } = shared;

  useEffect(() => {
    if (!templateScope || !templateCategory) return;
    call_action("template.list_templates", { scope: templateScope, category: templateCategory }).then(
      (answer) => set.setTemplates(answer?.content ?? []),
      (failure) => console.error("load.templates:", failure),
    );
  }, [templateScope, templateCategory]);

  useEffect(() => {
    if (templates.length) set.setCurTemplate(templates[0]);
  }, [templates]);

  useEffect(() => {
    if (!curTemplate?.name || curTemplate.content) return;
    const template = curTemplate;
    call_action("template.get_template_content", {
      scope: templateScope,
      category: templateCategory,
      template: template.name,
      content_file: template.meta?.content_file,
    }).then(
      (answer) => set.setCurTemplate({ ...template, content: answer?.content || "<!-- empty -->" }),
      (failure) => console.error("load.template:", failure),
    );
  }, [curTemplate]);

  useEffect(() => {
    const content = curTemplate?.content;
    if (!content) return;
    const code = correctCode({ code: content, silent: true });
    set.setCodeLatestForEditor(code);
    set.setCodeForCodeEditor(code);
    set.setCodeForDomEditor(code);
    set.setCodeForJsxCompiler(code);
    // Each newly loaded template replaces the HTML, also the same template chosen again.
  }, [curTemplate]);

  const canvas = curTemplate?.meta?.canvas;
  useEffect(() => {
    if (!canvas) return;
    if (canvas.background) {
      const background = canvas.background === "white" ? bgDotsWhite : bgDotsBlack;
      set.setCanvasBgColor(background.color);
      set.setCanvasBgValue(background.value);
    }
    if (canvas.width && canvas.height) {
      const { width, height } = canvas;
      set.setCanvasSize((size) => ({ ...size, width, height }));
    }
  }, [JSON.stringify(canvas ?? null)]);
}
