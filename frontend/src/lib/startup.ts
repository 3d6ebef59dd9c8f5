// What the page asks of the back end when it starts, in order and once each.
import { call_action, get_config_all } from "./bridge";
import type { MorvConfigItem, UiConfig } from "./globals";
import { get_lang } from "./i18n";
import { read_page, update_page } from "../state/page_store";
import { with_flags, with_languages, with_languages_failed, with_tool_catalogue, type AppSlice } from "../state/app_slice";

function set_loading(flags: AppSlice["loading"]): void {
  update_page("app", (app) => with_flags(app, "loading", flags));
}

/** Steps before the first drawing: the two settings documents. */
export function boot(): void {
  get_config_all<UiConfig>("ui").then(
    (ui) => {
      const copy: UiConfig = ui && typeof ui === "object" && !Array.isArray(ui) ? { ...ui } : {};
      if (!("switchAutoUpdate" in copy)) copy.switchAutoUpdate = true;
      update_page("app", (app) => ({ ...app, ui: copy }));
      load_languages();
      load_translation(get_lang());
    },
    (failure) => console.error("get_config_all.ui:", failure),
  );
  get_config_all<{ [id: string]: MorvConfigItem }>("file_function").then(
    (morvs) => {
      update_page("app", (app) => ({ ...app, morvs: morvs ?? {} }));
    },
    (failure) => console.error("get_config_all.file_function:", failure),
  );
}

function load_languages(): void {
  call_action("i18n.load.languages", {}).then(
    (answer) => {
      update_page("app", (app) => with_languages(app, answer?.content));
    },
    (failure) => {
      update_page("app", (app) => with_languages_failed(app, "Failed to load languages: " + failure));
      console.error("Failed to load languages:", failure);
    },
  );
}

function load_translation(lang_code: string): void {
  call_action("i18n.load.translation", { lang_code }).then(
    (answer) => {
      update_page("app", (app) => ({ ...app, translation: answer?.content ?? {} }));
    },
    (failure) => console.error("i18n.load.translation:", failure),
  );
}

/** Debug flag and platform, each once per page life. */
export function request_environment(
  setIsDebug: (value: boolean) => void,
  setPlatform: (value: string) => void,
): void {
  const flags = read_page("app").loading;
  if (!flags.isDebug) {
    set_loading({ isDebug: true });
    call_action("env.is_debug", {}).then(
      (answer) => setIsDebug(answer?.content === true),
      (failure) => {
        console.error("Failed to get debug status:", failure);
        setIsDebug(false);
      },
    );
  }
  if (!flags.platform) {
    set_loading({ platform: true });
    call_action("env.platform", {}).then(
      (answer) => setPlatform(answer?.content),
      (failure) => console.error("Failed to get platform:", failure),
    );
  }
}

let catalogue_timers_started = false;

/**
 * The two catalogue loads, one second after the first drawing, once per page
 * life. `on_functions_loaded` runs once the functions are loaded, so a
 * selection made before can be matched again.
 */
export function start_catalogue_timers(delay_ms = 1000, on_functions_loaded?: () => void): void {
  if (catalogue_timers_started) return;
  catalogue_timers_started = true;
  const flags = read_page("app").loading;

  if (!flags.toolFunctions) {
    set_loading({ toolFunctions: true });
    setTimeout(() => {
      call_action("load.tools", {})
        .then(
          () =>
            call_action("tool_data.get_all_tools", {}).then(
              (answer) => update_page("app", (app) => with_tool_catalogue(app, answer?.content ?? {})),
              (failure) => console.error("error", failure),
            ),
          (failure) => console.error("load.tools:", failure),
        )
        .finally(() => set_loading({ toolFunctions: false }));
    }, delay_ms);
  }

  if (!flags.fileFunctions) {
    set_loading({ fileFunctions: true });
    setTimeout(() => {
      call_action("load.file.functions", {})
        .then(() => on_functions_loaded?.())
        .catch((failure) => console.error("load.file.functions:", failure))
        .finally(() => set_loading({ fileFunctions: false }));
    }, delay_ms);
  }
}

/** For tests: lets a fresh page life start its timers again. */
export function reset_startup_for_tests(): void {
  catalogue_timers_started = false;
}

let context_menu_disabled = false;

/** Outside debug builds the web view's context menu never opens. */
export function disable_context_menu(): void {
  if (context_menu_disabled) return;
  context_menu_disabled = true;
  window.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    event.stopPropagation();
  });
}
