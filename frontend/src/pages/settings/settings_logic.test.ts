import { describe, expect, it } from "vitest";
import type { VersionState } from "../../lib/globals";
import { download_page, feedback_mailto, is_newer, release_notes, version_line } from "./settings_logic";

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
