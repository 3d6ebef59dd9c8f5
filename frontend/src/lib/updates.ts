// Automatic update checks: the application (through the shell's self-update
// service), the function catalogue and the translations, each at most once per
// interval and only while automatic updates are on.
import { call_action, failure_text, invoke_json, log_error, log_failure, set_config_items } from "./bridge";
import type { VersionState } from "./globals";
import { read_page, update_page } from "../state/page_store";
import { with_flags, with_ui_items } from "../state/app_slice";

const HOUR_MS = 3_600_000;

export interface UpdateStateProps {
  platform: string | null;
  updateAppVersion: <K extends keyof VersionState>(key: K, value: VersionState[K]) => void;
  setIsNoticeInstallNewApp: (shown: boolean) => void;
}

export interface UpdateInfo {
  available?: boolean;
  version: string;
  body?: string | { [lang: string]: string };
  date?: string;
  currentVersion?: string;
}

/** The services the checks use; replaced in tests. */
export const update_services = {
  now: () => Date.now(),
  check: () => invoke_json<UpdateInfo | null>("plugin:updater|check", {}),
  download_and_install: () => invoke_json<unknown>("plugin:updater|download_and_install", {}),
};

/** Whether the interval since `last` is still running; "last" absent counts as 0. */
export function within_interval(last: unknown, interval_hours: number, now: number): boolean {
  const last_ms = typeof last === "number" ? last : 0;
  return now < last_ms + interval_hours * HOUR_MS;
}

function store_ui_time(key: string, now: number): void {
  update_page("app", (app) => with_ui_items(app, { [key]: now }));
  set_config_items("ui", { [key]: now }).catch((failure) => log_failure("set_config_items error", failure));
}

// Platforms whose shell downloads and installs an update itself.
const SELF_INSTALL_PLATFORMS = ["macos", "linux"];

export async function check_app_updates(options: {
  interval_hours?: number;
  manual_check?: boolean;
  stateProps: UpdateStateProps;
}): Promise<void> {
  const { interval_hours = 12, manual_check = false, stateProps } = options;
  const { version, ui } = read_page("app");
  if (version.updating || version.checking) return;
  if (!ui.switchAutoUpdate && !manual_check) return;
  if (interval_hours > 0) {
    const now = update_services.now();
    if (within_interval(ui.appUpdatesCheckingLastTime, interval_hours, now)) {
      console.log(`Skip check app updates, less than ${interval_hours} hours`);
      return;
    }
    store_ui_time("appUpdatesCheckingLastTime", now);
  }
  console.log("Checking app updates...");
  stateProps.updateAppVersion("checking", true);
  let update: UpdateInfo | null = null;
  let failed = false;
  try {
    update = await update_services.check();
  } catch (failure) {
    failed = true;
    console.error("Failed to check app updates:", failure);
    log_error({ "check.updates - error": failure_text(failure) });
  } finally {
    stateProps.updateAppVersion("checking", false);
  }
  // A failed check says nothing about a newer version: the Settings page
  // tells so, quietly, instead of calling the running version up to date.
  stateProps.updateAppVersion("checkFailed", failed);
  if (failed) return;
  if (!update || update.available === false) {
    stateProps.updateAppVersion("latest", read_page("app").version.current);
    return;
  }
  stateProps.updateAppVersion("latest", update.version);
  stateProps.updateAppVersion("newVerInfo", update.body ?? "");

  if (SELF_INSTALL_PLATFORMS.includes(stateProps.platform ?? "")) {
    console.log("Downloading and installing update...");
    stateProps.updateAppVersion("updating", true);
    update_services
      .download_and_install()
      .then(
        () => {
          console.log("Downloaded and installed update");
          stateProps.updateAppVersion("newAppReady", true);
        },
        (failure) => {
          console.error("Failed to download and install update:", failure);
          log_error({ "update.downloadAndInstall - error": failure_text(failure) });
        },
      )
      .finally(() => stateProps.updateAppVersion("updating", false));
  } else if (stateProps.platform === "windows") {
    stateProps.updateAppVersion("updating", true);
    try {
      const answer = await call_action("updater.download_app_windows_installer", { version: update.version });
      stateProps.updateAppVersion("installerPath", answer?.content);
      stateProps.updateAppVersion("newAppDownloaded", true);
      stateProps.setIsNoticeInstallNewApp(true);
    } catch (failure) {
      console.error("updater.download_app_windows_installer error:", failure);
      log_error({ "updater.download_app_windows_installer - error": failure_text(failure) });
    } finally {
      stateProps.updateAppVersion("updating", false);
    }
  }
}

interface ContentUpdate {
  busy: "functions" | "i18n";
  lastKey: "functionsUpdateLastTime" | "i18nUpdateLastTime";
  command: string;
  label: string;
  skip: string;
}

const CONTENT_UPDATES: { [name: string]: ContentUpdate } = {
  functions: {
    busy: "functions",
    lastKey: "functionsUpdateLastTime",
    command: "updater.update_functions",
    label: "functions.update",
    skip: "Skip update functions, less than ",
  },
  i18n: {
    busy: "i18n",
    lastKey: "i18nUpdateLastTime",
    command: "updater.update_i18n",
    label: "i18n.update",
    skip: "Skip update i18n, less than ",
  },
};

async function auto_update_content(update: ContentUpdate, interval_hours: number): Promise<void> {
  const app = read_page("app");
  if (app.updating[update.busy] || !app.ui.switchAutoUpdate) return;
  const now = update_services.now();
  if (within_interval(app.ui[update.lastKey], interval_hours, now)) {
    console.log(`${update.skip}${interval_hours} hours`);
    return;
  }
  store_ui_time(update.lastKey, now);
  update_page("app", (a) => with_flags(a, "updating", { [update.busy]: true }));
  try {
    const answer = await call_action(update.command, {});
    console.log(`${update.label} ok:`, answer);
  } catch (failure) {
    console.error(`${update.label} error:`, failure);
    log_error({ [`${update.label} - error`]: failure_text(failure) });
  } finally {
    update_page("app", (a) => with_flags(a, "updating", { [update.busy]: false }));
  }
}

export function auto_update_functions(interval_hours: number): Promise<void> {
  return auto_update_content(CONTENT_UPDATES.functions, interval_hours);
}

export function auto_update_i18n(interval_hours: number): Promise<void> {
  return auto_update_content(CONTENT_UPDATES.i18n, interval_hours);
}

/** The three automatic checks, one after the other; one failing does not stop the next. */
export async function run_auto_updates(stateProps: UpdateStateProps): Promise<void> {
  await check_app_updates({ stateProps }).catch((e) => console.error("check_app_updates error:", e));
  await auto_update_functions(12).catch((e) => console.error("auto_update_functions error:", e));
  await auto_update_i18n(12).catch((e) => console.error("auto_update_i18n error:", e));
}
