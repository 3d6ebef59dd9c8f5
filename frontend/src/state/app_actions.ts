// The page-wide changes as the page makes them: each is a change of the app
// slice, and a settings change is also written to the settings document.
import { log_failure, set_config_items } from "../lib/bridge";
import type { MorvConfigItem, UiConfig, VersionState } from "../lib/globals";
import type { UpdateStateProps } from "../lib/updates";
import { with_morv_items, with_ui_items, with_version } from "./app_slice";
import { read_page, update_page } from "./page_store";

export function update_app_version<K extends keyof VersionState>(key: K, value: VersionState[K]): void {
  update_page("app", (app) => with_version(app, key, value));
}

export function update_ui_config_items(items: Partial<UiConfig>): void {
  update_page("app", (app) => with_ui_items(app, items));
  set_config_items("ui", items).catch((failure) => log_failure("set_config_items error", failure));
}

export function update_morv_config_items(items: { [id: string]: MorvConfigItem }): void {
  update_page("app", (app) => with_morv_items(app, items));
  set_config_items("file_function", items).catch((failure) => log_failure("set_config_items error", failure));
}

export function set_notice_install_new_app(shown: boolean): void {
  update_page("app", (app) => ({ ...app, notice_install_new_app: shown }));
}

/** What the update checks change, with the platform as it is now. */
export function update_state_props(): UpdateStateProps {
  return {
    platform: read_page("app").platform,
    updateAppVersion: update_app_version,
    setIsNoticeInstallNewApp: set_notice_install_new_app,
  };
}
