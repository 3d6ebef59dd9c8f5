import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { read_page } from "../state/page_store";
import { install_fake_shell, settle } from "../test/fake_shell";
import { boot, request_environment, reset_startup_for_tests, start_catalogue_timers } from "./startup";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
  reset_startup_for_tests();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("settings at start", () => {
  it("a ui document without switchAutoUpdate counts it as on, then asks for languages and the translation", async () => {
    const shell = install_fake_shell({
      "ui.get_all": () => ({ lang: "zh" }),
      "file_function.get_all": () => ({ "file.rename": { star: false } }),
      "i18n.load.languages": () => ({ content: [{ code: "en", name: "English" }] }),
      "i18n.load.translation": () => ({ content: { app: { home: { title: "首页" } } } }),
    });
    boot();
    await settle();
    expect(read_page("app").ui).toEqual({ lang: "zh", switchAutoUpdate: true });
    expect(read_page("app").morvs).toEqual({ "file.rename": { star: false } });
    expect(shell.names()).toEqual(["ui.get_all", "file_function.get_all", "i18n.load.languages", "i18n.load.translation"]);
    expect(shell.calls[3].params).toEqual({ lang_code: "zh" });
    expect(read_page("app").languages).toEqual([{ code: "en", name: "English" }]);
    expect(read_page("app").translation).toEqual({ app: { home: { title: "首页" } } });
    // The stored document is not changed by the page's default.
    expect(shell.names()).not.toContain("ui.set");
  });

  it("without the ui document no language list or translation is asked for", async () => {
    const shell = install_fake_shell({
      "ui.get_all": () => {
        throw "poisoned lock";
      },
    });
    boot();
    await settle();
    expect(shell.names()).not.toContain("i18n.load.languages");
    expect(shell.names()).not.toContain("i18n.load.translation");
    expect(read_page("app").translation).toBeUndefined();
    expect(shell.calls.find((c) => c.name === "log.error")?.params).toEqual({
      msg: '[FRONTEND] {"get_config_all error":"poisoned lock"}',
    });
  });

  it("a failed language list carries its error text", async () => {
    install_fake_shell({
      "ui.get_all": () => ({}),
      "i18n.load.languages": () => {
        throw "no folder";
      },
    });
    boot();
    await settle();
    expect(read_page("app").languages.error).toBe("Failed to load languages: no folder");
  });
});

describe("after the first drawing", () => {
  it("loads tools and functions one second later, once each even when started twice", async () => {
    const shell = install_fake_shell({
      "tool_data.get_all_tools": () => ({
        content: { exe_names: ["tool.exe.exiftool"], items: { "tool.exe.exiftool": { name: "tool.exe.exiftool", available: true } }, model_names: [] },
      }),
    });
    start_catalogue_timers();
    start_catalogue_timers();
    await vi.advanceTimersByTimeAsync(999);
    expect(shell.names()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(shell.names().sort()).toEqual(["load.file.functions", "load.tools", "tool_data.get_all_tools"]);
    expect(shell.names().indexOf("load.tools")).toBeLessThan(shell.names().indexOf("tool_data.get_all_tools"));
    expect(read_page("app").tools?.items).toEqual({
      "tool.exe.exiftool": { name: "tool.exe.exiftool", available: null, version: null, installing: false },
    });
    expect(read_page("app").tools?.exe_names).toEqual(["tool.exe.exiftool"]);
    expect(read_page("app").loading.toolFunctions).toBe(false);
    expect(read_page("app").loading.fileFunctions).toBe(false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(shell.calls).toHaveLength(3);
  });

  it("skips the tool list when loading the tools fails", async () => {
    const shell = install_fake_shell({
      "load.tools": () => {
        throw "bad catalogue";
      },
    });
    start_catalogue_timers();
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(shell.names()).not.toContain("tool_data.get_all_tools");
    expect(read_page("app").tools).toBeNull();
  });

  it("asks for the debug flag and the platform once; a failed debug flag counts as false", async () => {
    const shell = install_fake_shell({
      "env.is_debug": () => {
        throw "x";
      },
      "env.platform": () => ({ content: "linux" }),
    });
    const debug = vi.fn();
    const platform = vi.fn();
    request_environment(debug, platform);
    request_environment(debug, platform);
    await settle();
    expect(shell.names()).toEqual(["env.is_debug", "env.platform"]);
    expect(debug).toHaveBeenCalledWith(false);
    expect(platform).toHaveBeenCalledWith("linux");
  });
});
