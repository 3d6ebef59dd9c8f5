// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AppSlice } from "../state/app_slice";
import { reset_page_for_tests, update_page } from "../state/page_store";
import { format_byte_size, function_title, get_lang, localized_text, lookup_translation, set_lang, translate, type_tag } from "./i18n";

const translation = {
  app: {
    settings: { title: "Settings", version: { "has-new": "New version" } },
    empty: "",
    twice: "{0} and {0}",
    second: "{0} then {1}",
    morvs: { file: { rename: { title: "Rename files" } } },
  },
  "file-info": { size: "Size" },
  messages: { "tool.not.found": "Tool {0} not found" },
};

function set_app(fields: Partial<AppSlice>) {
  update_page("app", (app) => ({ ...app, ...fields }));
}

function set_url(search: string) {
  window.history.replaceState(null, "", "/" + search);
}

beforeEach(() => {
  reset_page_for_tests();
  document.documentElement.removeAttribute("lang");
  set_url("");
});

describe("translate", () => {
  it("answers an empty text for every key before the translation arrives", () => {
    for (const key of ["app.settings.title", "Page error", ""]) expect(translate(key)).toBe("");
  });

  it.each([
    ["app.settings.title", [], true, "Settings"],
    ["app.settings.version.has-new", [], true, "New version"],
    ["file-info.size", [], true, "Size"],
    ["Page error", [], true, "Page error"],
    ["app.empty", [], true, "app.empty"],
    ["app.settings", [], true, ""],
    ["tool.not.found", ["exiftool"], true, "Tool exiftool not found"],
    ["tool.not.found", ["exiftool"], false, "Tool exiftool not found"],
    ["app.settings.title", [], false, "app.settings.title"],
    ["app.twice", ["x"], true, "x and x"],
    ["app.second", ["a"], true, "a then {1}"],
    ["app.twice", ["$&$1"], true, "$&$1 and $&$1"],
  ])("%s with %j (nested %s) gives %j", (key, args, nested, expected) => {
    set_app({ translation });
    expect(translate(key, args, nested)).toBe(expected);
  });

  it("shows every key itself for a language without texts", () => {
    set_app({ translation: {} });
    expect(translate("app.home.title")).toBe("app.home.title");
  });

  it("refuses a key that is not a text", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(lookup_translation(translation, 42 as unknown as string)).toBe("");
    expect(error).toHaveBeenCalledWith("key_path is not string", 42);
    error.mockRestore();
  });
});

describe("get_lang", () => {
  it.each([
    ["the setting", { lang: "zh" }, "", "", "zh"],
    ["the query over the setting", { lang: "en" }, "?lang=ZH-TW", "", "zh"],
    ["the root element", {}, "", "de", "de"],
    ["the setting over the root element", { lang: "fr" }, "", "de", "fr"],
  ])("takes %s", (_what, ui, search, root_lang, expected) => {
    set_app({ ui });
    set_url(search);
    if (root_lang) set_lang(root_lang);
    expect(get_lang()).toBe(expected);
  });

  it.each([
    ["en-US", "en"],
    ["ZH_cn", "zh"],
    ["ca-ES", "ca"],
    ["C", "en"],
    ["c.UTF-8", "en"],
    ["POSIX", "en"],
    ["", "en"],
  ])("falls back to the web view's language %j as %j; the POSIX locale names none", (view_lang, expected) => {
    const spy = vi.spyOn(window.navigator, "language", "get").mockReturnValue(view_lang);
    expect(get_lang()).toBe(expected);
    spy.mockRestore();
  });

  it("set_lang ignores an empty code", () => {
    set_lang("zh");
    set_lang("");
    expect(document.documentElement.getAttribute("lang")).toBe("zh");
  });
});

describe("localized_text", () => {
  it.each([
    [undefined, ""],
    ["", ""],
    ["plain", "plain"],
    [{ en: "Hello", zh: "你好" }, "你好"],
    [{ en: "Hello", zh: "" }, "Hello"],
    [{ de: "Hallo" }, "Hallo"],
    [{}, ""],
  ])("%j gives %j in Chinese", (value, expected) => {
    set_app({ ui: { lang: "zh" } });
    expect(localized_text(value)).toBe(expected);
  });
});

describe("function_title", () => {
  it.each([
    ["a text title", { name: "file.rename", profile: { title: "Renamer" } }, "Renamer"],
    ["the current language", { name: "file.rename", profile: { title: { en: "Rename", zh: "重命名" } } }, "Rename"],
    ["English when the language is missing", { name: "file.rename", profile: { title: { en: "Rename", fr: "Renommer" } } }, "Rename"],
    ["the translation, never a German title", { name: "file.rename", profile: { title: { de: "Umbenennen" } } }, "Rename files"],
    ["the translation without a profile title", { name: "file.rename", profile: {} }, "Rename files"],
    ["the key without any text", { name: "tool.exe.exiftool" }, "app.morvs.tool.exe.exiftool.title"],
  ])("takes %s", (_what, entry, expected) => {
    set_app({ ui: { lang: "en" } });
    set_app({ translation });
    expect(function_title(entry)).toBe(expected);
  });
});

describe("format_byte_size", () => {
  it.each([
    [1536, true, "1.5 KB"],
    [1536, false, "1.5 KiB"],
    [1000, true, "1 KB"],
    [1000, false, "1000 B"],
    [500, true, "500 B"],
    [500, false, "500 B"],
    [999_999, true, "1000 KB"],
    [1_000_000, true, "1 MB"],
    [1_000_000_000_000, true, "1 TB"],
    [1024 ** 3, false, "1 GiB"],
    ["2048", false, "2 KiB"],
    ["0", true, "0 B"],
    ["abc", true, "0 B"],
    ["undefined", true, "0 B"],
    [0, true, "0 B"],
    [undefined, true, "0 B"],
    [1e30, true, "1000000 YB"],
  ])("%j (decimal %s) gives %j", (size, decimal, expected) => {
    expect(format_byte_size(size, decimal)).toBe(expected);
  });
});

it("type_tag names objects and texts", () => {
  expect(type_tag({})).toBe("[object Object]");
  expect(type_tag("x")).toBe("[object String]");
});
