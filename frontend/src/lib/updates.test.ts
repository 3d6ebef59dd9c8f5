import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_shell, settle } from "../test/fake_shell";
import type { UiConfig, VersionState } from "./globals";
import { with_version } from "../state/app_slice";
import { read_page, update_page } from "../state/page_store";
import { check_app_updates, run_auto_updates, update_services, type UpdateStateProps } from "./updates";

const HOUR = 3_600_000;
const NOW = 1_700_000_000_000;

function state_props(platform = "linux"): UpdateStateProps {
  return {
    platform,
    updateAppVersion: <K extends keyof VersionState>(key: K, value: VersionState[K]) => {
      update_page("app", (app) => with_version(app, key, value));
    },
    setIsNoticeInstallNewApp: vi.fn(),
  };
}

function set_ui(ui: UiConfig) {
  update_page("app", (app) => ({ ...app, ui }));
}

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(update_services, "now").mockReturnValue(NOW);
});
afterEach(() => vi.restoreAllMocks());

describe("automatic checks", () => {
  it("do nothing while automatic updates are off", async () => {
    const shell = install_fake_shell();
    const check = vi.spyOn(update_services, "check");
    set_ui({ switchAutoUpdate: false });
    await run_auto_updates(state_props());
    expect(check).not.toHaveBeenCalled();
    expect(shell.calls).toEqual([]);
  });

  it("skip all three within 12 hours of the last ones and run all three after", async () => {
    const check = vi.spyOn(update_services, "check").mockResolvedValue(null);
    const recent = NOW - 11 * HOUR;
    let shell = install_fake_shell();
    set_ui({
      switchAutoUpdate: true,
      appUpdatesCheckingLastTime: recent,
      functionsUpdateLastTime: recent,
      i18nUpdateLastTime: recent,
    });
    await run_auto_updates(state_props());
    expect(check).not.toHaveBeenCalled();
    expect(shell.calls).toEqual([]);
    expect(console.log).toHaveBeenCalledWith("Skip check app updates, less than 12 hours");
    expect(console.log).toHaveBeenCalledWith("Skip update functions, less than 12 hours");
    expect(console.log).toHaveBeenCalledWith("Skip update i18n, less than 12 hours");

    shell = install_fake_shell();
    const old = NOW - 12 * HOUR;
    set_ui({ switchAutoUpdate: true, appUpdatesCheckingLastTime: old, functionsUpdateLastTime: old, i18nUpdateLastTime: old });
    await run_auto_updates(state_props());
    expect(check).toHaveBeenCalledTimes(1);
    expect(shell.names()).toEqual(["ui.set", "ui.set", "updater.update_functions", "ui.set", "updater.update_i18n"]);
    expect(read_page("app").ui.functionsUpdateLastTime).toBe(NOW);
  });

  it("a failed check is reported quietly, still waits its interval, and is marked failed, not up to date", async () => {
    vi.spyOn(update_services, "check").mockRejectedValue("Self-update is not available yet");
    const shell = install_fake_shell({
      "updater.update_functions": () => {
        throw "offline";
      },
    });
    set_ui({ switchAutoUpdate: true });
    update_page("app", (app) => with_version(app, "current", "0.7.2"));
    update_page("app", (app) => with_version(app, "latest", ""));
    await run_auto_updates(state_props());
    await settle();
    expect(read_page("app").version).toMatchObject({ checkFailed: true, latest: "", checking: false });
    expect(read_page("app").ui.appUpdatesCheckingLastTime).toBe(NOW);
    const reports = shell.calls.filter((c) => c.name === "log.error").map((c) => c.params.msg);
    expect(reports).toEqual([
      '[FRONTEND] {"check.updates - error":"Self-update is not available yet"}',
      '[FRONTEND] {"functions.update - error":"offline"}',
    ]);
    expect(shell.names()).toContain("updater.update_i18n");
    expect(read_page("app").updating).toEqual({ functions: false, i18n: false });

    // A check that answers afterwards clears the mark.
    vi.spyOn(update_services, "check").mockResolvedValue(null);
    await check_app_updates({ interval_hours: 0, manual_check: true, stateProps: state_props() });
    expect(read_page("app").version).toMatchObject({ checkFailed: false, latest: "0.7.2" });
  });

  it("a check time that cannot be stored is logged, kept in the page, and the checks go on", async () => {
    vi.spyOn(update_services, "check").mockResolvedValue(null);
    const shell = install_fake_shell({
      "ui.set": () => {
        throw "read-only";
      },
    });
    set_ui({ switchAutoUpdate: true });
    await run_auto_updates(state_props());
    await settle();
    expect(shell.names().filter((name) => name.startsWith("updater."))).toEqual(["updater.update_functions", "updater.update_i18n"]);
    expect(read_page("app").ui).toMatchObject({ appUpdatesCheckingLastTime: NOW, functionsUpdateLastTime: NOW, i18nUpdateLastTime: NOW });
    const reports = shell.calls.filter((c) => c.name === "log.error").map((c) => c.params.msg);
    expect(reports).toEqual(Array(3).fill('[FRONTEND] {"set_config_items error":"read-only"}'));
    expect(console.error).toHaveBeenCalledWith("set_config_items error:", "read-only");
  });
});

describe("check_app_updates", () => {
  it("a manual check ignores the switch and the interval and stores no time", async () => {
    vi.spyOn(update_services, "check").mockResolvedValue(null);
    const shell = install_fake_shell();
    set_ui({ switchAutoUpdate: false, appUpdatesCheckingLastTime: NOW });
    await check_app_updates({ interval_hours: 0, manual_check: true, stateProps: state_props() });
    expect(update_services.check).toHaveBeenCalledTimes(1);
    expect(shell.names()).toEqual([]);
  });

  it("returns at once while a check is running", async () => {
    vi.spyOn(update_services, "check").mockResolvedValue(null);
    install_fake_shell();
    update_page("app", (app) => with_version(app, "checking", true));
    await check_app_updates({ interval_hours: 0, manual_check: true, stateProps: state_props() });
    expect(update_services.check).not.toHaveBeenCalled();
  });

  it("on Linux the shell downloads and installs a newer version", async () => {
    vi.spyOn(update_services, "check").mockResolvedValue({ available: true, version: "0.8.0", body: { en: "Notes" } });
    const install = vi.spyOn(update_services, "download_and_install").mockResolvedValue(null);
    install_fake_shell();
    await check_app_updates({ interval_hours: 0, manual_check: true, stateProps: state_props("linux") });
    await settle();
    expect(install).toHaveBeenCalledTimes(1);
    expect(read_page("app").version).toMatchObject({ latest: "0.8.0", newVerInfo: { en: "Notes" }, newAppReady: true, updating: false });
  });

  it("on Windows the installer is fetched and the notice shown", async () => {
    vi.spyOn(update_services, "check").mockResolvedValue({ available: true, version: "0.8.0", body: "Notes" });
    const shell = install_fake_shell({
      "updater.download_app_windows_installer": () => ({ content: "/d/quillmarsh-installer.exe" }),
    });
    const props = state_props("windows");
    await check_app_updates({ interval_hours: 0, manual_check: true, stateProps: props });
    expect(shell.calls[0].params).toEqual({ version: "0.8.0" });
    expect(read_page("app").version).toMatchObject({ installerPath: "/d/quillmarsh-installer.exe", newAppDownloaded: true, updating: false });
    expect(props.setIsNoticeInstallNewApp).toHaveBeenCalledWith(true);
  });
});
