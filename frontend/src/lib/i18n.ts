// Interface texts: the current language, key lookup with placeholders, titles
// of catalogue entries, per-language values and byte sizes.
import type { Json } from "./globals";
import { read_page, use_page } from "../state/page_store";

function page_window(): Window | undefined {
  return typeof window === "undefined" ? undefined : window;
}

/** The current language: a two-letter lower-case code. */
export function get_lang(): string {
  const win = page_window();
  let lang: string | null | undefined = undefined;
  const ui_lang = read_page("app").ui.lang;
  if (typeof ui_lang === "string" && ui_lang) lang = ui_lang;
  const query_lang = win ? new URLSearchParams(win.location?.search ?? "").get("lang") : null;
  if (query_lang) lang = query_lang;
  if (!lang) lang = win?.document?.documentElement?.getAttribute("lang") || undefined;
  // The POSIX locale ("C", "POSIX", "C.UTF-8") names no language.
  const view_lang = win?.navigator?.language;
  if (!lang && view_lang && !/^(c|posix)([._@-]|$)/i.test(view_lang)) lang = view_lang;
  if (!lang) lang = "en";
  return lang.toLowerCase().slice(0, 2);
}

export function set_lang(code: string): void {
  if (!code) return;
  page_window()?.document?.documentElement?.setAttribute("lang", code);
}

function is_empty(value: unknown): boolean {
  return value === undefined || value === null || value === "";
}

/** The value at `key` in `object` (a dotted path when nested), or "". */
export function lookup_translation(object: unknown, key: unknown, nested = true): unknown {
  if (is_empty(object) || is_empty(key)) return "";
  if (typeof key !== "string") {
    console.error("key_path is not string", key);
    return "";
  }
  const obj = object as { [key: string]: unknown };
  if (!nested) {
    const value = typeof obj === "object" ? obj[key] : undefined;
    return is_empty(value) ? "" : value;
  }
  let value: unknown = obj;
  for (const part of key.split(".")) {
    if (value === null || typeof value !== "object") return "";
    value = (value as { [key: string]: unknown })[part];
    if (is_empty(value)) return "";
  }
  return value;
}

/** Fills "{0}", "{1}", ... with the arguments, inserted unchanged. */
export function fill_placeholders(text: string, args: unknown): string {
  if (!Array.isArray(args)) return text;
  let result = text;
  args.forEach((arg, i) => {
    result = result.split(`{${i}}`).join(String(arg));
  });
  return result;
}

/** `translate`, for a component that draws again when the language or its texts change. */
export function use_translate(): typeof translate {
  use_page("app", (app) => app.translation);
  use_page("app", (app) => app.ui.lang);
  return translate;
}

/** The translation of `key` in the loaded language; "" before it has arrived. */
export function translate(key: string, args: unknown[] = [], nested = true): string {
  const translation = read_page("app").translation;
  if (!translation || !key) return "";
  let found = lookup_translation(translation, key, nested);
  if (found === "") found = lookup_translation(translation.messages, key, false);
  if (found === "") found = key;
  if (typeof found !== "string") return "";
  return fill_placeholders(found, args);
}

/** Flat translation keys: a text, or null for a key whose value is not a text. */
export type FlatTranslations = { [key: string]: string | null };

/**
 * The keys `translate(key, args, false)` finds, flattened for a task's frame,
 * which cannot reach the page; null before a translation has arrived.
 */
export function flat_translations(): FlatTranslations | null {
  const translation = read_page("app").translation;
  if (!translation) return null;
  const table: FlatTranslations = {};
  const add = (object: unknown) => {
    if (!object || typeof object !== "object") return;
    for (const [key, value] of Object.entries(object)) {
      if (!is_empty(value)) table[key] = typeof value === "string" ? value : null;
    }
  };
  add(translation.messages);
  add(translation);
  return table;
}

export const translator = { get_lang, set_lang, translate };

/** A text given per language, in the current language, else "en", else the first one. */
export function localized_text(value: unknown): string {
  if (is_empty(value)) return "";
  if (typeof value === "string") return value;
  if (typeof value !== "object") return String(value);
  const map = value as { [lang: string]: Json };
  const own = map[get_lang()];
  if (!is_empty(own)) return String(own);
  if (!is_empty(map.en)) return String(map.en);
  const first = Object.values(map)[0];
  return is_empty(first) ? "" : String(first);
}

function entry_text(entry: any, member: "title" | "summary"): string {
  const value = entry?.profile?.[member];
  if (typeof value === "string" && value) return value;
  if (value && typeof value === "object") {
    const own = value[get_lang()];
    if (typeof own === "string" && own) return own;
    if (typeof value.en === "string" && value.en) return value.en;
  }
  return translate(`app.morvs.${entry?.name}.${member}`, [], true);
}

/** A catalogue entry's display title; never the first member of a language map. */
export function function_title(entry: unknown): string {
  return entry_text(entry, "title");
}

export function function_summary(entry: unknown): string {
  return entry_text(entry, "summary");
}

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"];

/** A byte count for people: 1000-based units ("KB") or 1024-based ones ("KiB"). */
export function format_byte_size(size: unknown, decimal = true): string {
  const base = decimal ? 1000 : 1024;
  if (size === undefined || size === null || size === "" || size === "0" || size === "undefined") return "0 B";
  const bytes = typeof size === "number" ? size : Number(size);
  if (!bytes || Number.isNaN(bytes)) return "0 B";
  // The largest power of the base not above the size, counted exactly: the
  // quotient of two logarithms falls just short at exact powers (1e6 -> 1.99...).
  let exponent = 0;
  while (exponent < BYTE_UNITS.length - 1 && Math.abs(bytes) >= Math.pow(base, exponent + 1)) exponent++;
  const number = Math.round((bytes / Math.pow(base, exponent)) * 10) / 10;
  let unit = BYTE_UNITS[exponent];
  if (!decimal && exponent > 0) unit = unit.replace("B", "iB");
  return `${number} ${unit}`;
}

/** The value's type tag, e.g. "[object Object]" or "[object String]". */
export function type_tag(value: unknown): string {
  return Object.prototype.toString.call(value);
}
