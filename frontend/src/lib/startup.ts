// What the page asks of the back end when it starts, in order and once each.
import { call_action, get_config_all } from "./bridge";
import { install_page_objects, notify_app_changed, type ToolEntry, type UiConfig } from "./globals";
import { get_lang } from "./i18n";

/** Steps before the first drawing: page-wide objects and the two settings documents. */
export function boot(): void {
  install_page_objects();
  get_config_all<UiConfig>("ui").then(
    (ui) => {
      const copy: UiConfig = ui && typeof ui === "object" && !Array.isArray(ui) ? { ...ui } : {};
      if (!("switchAutoUpdate" in copy)) copy.switchAutoUpdate = true;
      window.app.config.ui = copy;
      load_languages();
      load_translation(get_lang());
    },
    (failure) => console.error("get_config_all.ui:", failure),
  );
  get_config_all("file_function").then(
    (morvs) => {
      window.app.config.morvs = morvs ?? {};
    },
    (failure) => console.error("get_config_all.file_function:", failure),
  );
}

function load_languages(): void {
  call_action("i18n.load.languages", {}).then(
    (answer) => {
      window.app.languages = Array.isArray(answer?.content) ? answer.content : [];
      notify_app_changed();
    },
    (failure) => {
      const languages = window.app.languages;
      languages.error = "Failed to load languages: " + failure;
      console.error("Failed to load languages:", failure);
    },
  );
}

function load_translation(lang_code: string): void {
  call_action("i18n.load.translation", { lang_code }).then(
    (answer) => {
      window.app.translation = answer?.content ?? {};
      notify_app_changed();
    },
    (failure) => console.error("i18n.load.translation:", failure),
  );
}

/** Debug flag and platform, each once per page life. */
export function request_environment(
  setIsDebug: (value: boolean) => void,
  setPlatform: (value: string) => void,
): void {
  const flags = window.app.isLoading;
  if (!flags.isDebug) {
    flags.isDebug = true;
    call_action("env.is_debug", {}).then(
      (answer) => setIsDebug(answer?.content === true),
      (failure) => {
        console.error("Failed to get debug status:", failure);
        setIsDebug(false);
      },
    );
  }
  if (!flags.platform) {
    flags.platform = true;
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
  const flags = window.app.isLoading;

  if (!flags.toolFunctions) {
    flags.toolFunctions = true;
    setTimeout(() => {
      call_action("load.tools", {})
        .then(
          () =>
            call_action("tool_data.get_all_tools", {}).then(
              (answer) => {
                const catalogue = answer?.content ?? {};
                const items = catalogue.items && typeof catalogue.items === "object" ? catalogue.items : {};
                for (const item of Object.values(items) as ToolEntry[]) {
                  item.available = null;
                  item.version = null;
                  item.installing = false;
                }
                window.app.tools = { ...catalogue, items };
                notify_app_changed();
              },
              (failure) => console.error("error", failure),
            ),
          (failure) => console.error("load.tools:", failure),
        )
        .finally(() => {
          flags.toolFunctions = false;
        });
    }, delay_ms);
  }

  if (!flags.fileFunctions) {
    flags.fileFunctions = true;
    setTimeout(() => {
      call_action("load.file.functions", {})
        .then(() => on_functions_loaded?.())
        .catch((failure) => console.error("load.file.functions:", failure))
        .finally(() => {
          flags.fileFunctions = false;
        });
    }, delay_ms);
  }
}

/** For tests: lets a fresh page life start its timers again. */
export function reset_startup_for_tests(): void {
  catalogue_timers_started = false;
}

/** Outside debug builds the web view's context menu never opens. */
export function disable_context_menu(): void {
  const bounds = window.app.event_bounds;
  if (bounds.disable_context_menu) return;
  bounds.disable_context_menu = true;
  window.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    event.stopPropagation();
  });
}
