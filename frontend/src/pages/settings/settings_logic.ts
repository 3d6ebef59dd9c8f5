// What the Settings page works out from the version state and settings.
import { type_tag } from "../../lib/i18n";
import type { JsonObject, Translation, VersionState } from "../../lib/globals";
import { FEEDBACK_EMAIL, SITE_HOME } from "../../lib/site";

/** Whether `latest` is newer than `current`: parts between dots compared as whole numbers from the left, a missing part counting as 0. */
export function is_newer(latest: string, current: string): boolean {
  const a = latest.split(".").map((p) => parseInt(p, 10) || 0);
  const b = current.split(".").map((p) => parseInt(p, 10) || 0);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}

/** The release notes in the chosen language: an object's member for `lang`, else its "en"; a text as it is. */
export function release_notes(info: string | JsonObject | undefined, lang: string | undefined): string {
  const tag = type_tag(info);
  if (tag === "[object String]") return info as string;
  if (tag === "[object Object]") {
    const notes = info as JsonObject;
    const text = lang !== undefined && lang in notes ? notes[lang] : notes.en;
    return typeof text === "string" ? text : "";
  }
  return "";
}

/** The product site's download page for an interface language. */
export function download_page(lang: string): string {
  return SITE_HOME + lang;
}

/** The feedback e-mail's address with its subject naming the running version. */
export function feedback_mailto(current: string): string {
  return `mailto:${FEEDBACK_EMAIL}?subject=Feedback%20for%20Quillmarsh%20v${current}`;
}

/**
 * What the version row's further line says: a check running, the last check
 * failed, a newer version, up to date (only after a check that answered), or
 * nothing before any check.
 */
export function version_line(version: VersionState): "checking" | "check-failed" | "has-new" | "up-to-date" | "none" {
  if (version.checking) return "checking";
  if (version.checkFailed) return "check-failed";
  if (!version.latest) return "none";
  return is_newer(version.latest, version.current) ? "has-new" : "up-to-date";
}

/** What choosing a language needs of the page. */
export interface LanguageEnv {
  /** The language's translations ("i18n.load.translation"). */
  load_translation(code: string): Promise<Translation | undefined>;
  /** Makes the loaded language the page's and keeps it in the settings. */
  apply(code: string, translation: Translation | undefined): void;
}

export type LanguageOutcome = { ok: true; code: string } | { ok: false; failure: unknown };

/**
 * Loads the chosen language ("en" when none is chosen) and applies it; when
 * the load fails nothing is applied and the language stays as it was.
 */
export async function choose_language(choice: string, env: LanguageEnv): Promise<LanguageOutcome> {
  const code = choice || "en";
  try {
    env.apply(code, await env.load_translation(code));
    return { ok: true, code };
  } catch (failure) {
    return { ok: false, failure };
  }
}
