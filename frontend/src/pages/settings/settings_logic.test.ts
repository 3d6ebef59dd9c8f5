import { describe, expect, it } from "vitest";
import type { VersionState } from "../../lib/globals";
import { choose_language, download_page, feedback_mailto, is_newer, release_notes, version_line } from "./settings_logic";

describe("is_newer", () => {
  it.each([
    ["0.10.0", "0.9.5", true],
    ["0.9.5", "0.10.0", false],
    ["1.2", "1.2.0", false],
    ["1.2.0.1", "1.2", true],
    ["0.7.2", "0.7.2", false],
    ["0.7.3", "", true],
  ])("%s against %s", (latest, current, newer) => {
    expect(is_newer(latest, current)).toBe(newer);
  });
});

describe("version_line", () => {
  const idle: VersionState = { current: "0.7.2", latest: "", checking: false, updating: false, newAppReady: false, newVerInfo: {}, checkFailed: false };
  it.each([
    ["before any check", {}, "none"],
    ["while checking", { checking: true, checkFailed: true }, "checking"],
    ["after a check that failed", { checkFailed: true }, "check-failed"],
    ["a failed check after one that found a newer version", { checkFailed: true, latest: "0.8.0" }, "check-failed"],
    ["after a check that found nothing newer", { latest: "0.7.2" }, "up-to-date"],
    ["after a check that found a newer version", { latest: "0.10.0" }, "has-new"],
  ] as const)("%s", (_name, state, line) => {
    expect(version_line({ ...idle, ...state })).toBe(line);
  });
});

describe("release_notes", () => {
  it.each([
    [{ en: "Fixes", zh: "修复" }, "zh", "修复"],
    [{ en: "Fixes", zh: "修复" }, "fr", "Fixes"],
    [{ en: "Fixes" }, undefined, "Fixes"],
    ["Plain notes", "zh", "Plain notes"],
    [undefined, "en", ""],
    [{ zh: "修复" }, "en", ""],
  ] as const)("%j in %s", (info, lang, text) => {
    expect(release_notes(info as any, lang)).toBe(text);
  });
});

describe("addresses", () => {
  it("opens the download page of the interface language and mails with the version in the subject", () => {
    expect(download_page("en")).toBe("https://quillmarsh.app/en");
    expect(feedback_mailto("0.7.2")).toBe("mailto:feedback@quillmarsh.app?subject=Feedback%20for%20Quillmarsh%20v0.7.2");
  });
});

describe("choose_language", () => {
  const texts = { app: { ok: "好" } };
  it.each([
    ["loads the chosen language, then applies it", "zh", {}, ["load zh", 'apply zh {"app":{"ok":"好"}}'], { ok: true, code: "zh" }],
    ["takes English when nothing is chosen", "", {}, ["load en", 'apply en {"app":{"ok":"好"}}'], { ok: true, code: "en" }],
    ["applies nothing when the load fails", "fr", { load_fails: true }, ["load fr"], { ok: false, failure: "No such file" }],
    ["answers a failure to apply as a failure", "zh", { apply_fails: true }, ["load zh"], { ok: false, failure: "full" }],
  ] as const)("%s", async (_name, choice, faults: { load_fails?: boolean; apply_fails?: boolean }, steps, outcome) => {
    const seen: string[] = [];
    const result = await choose_language(choice, {
      load_translation: async (code) => {
        seen.push(`load ${code}`);
        if (faults.load_fails) throw "No such file";
        return texts;
      },
      apply: (code, translation) => {
        if (faults.apply_fails) throw "full";
        seen.push(`apply ${code} ${JSON.stringify(translation)}`);
      },
    });
    expect(seen).toEqual(steps);
    expect(result).toEqual(outcome);
  });
});
