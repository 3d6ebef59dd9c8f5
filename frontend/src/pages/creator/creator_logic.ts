// The Creator page's rules that need no React, bridge or window: emoji file
// addresses, the font table, the fonts handed to the SVG renderer, the HTML
// handed to the converter, the PNG scale, the element menu's values and the
// loading of templates.
import { parse_html_body, type HtmlParser } from "../../htmltojsx/html_to_jsx";
import { with_template, with_templates, type CreatorSlice, type TemplateEntry } from "../../state/creator_slice";

/** One emoji set: the folder its SVG files are fetched from and how a file is named. */
export interface EmojiSet {
  label: string;
  base: string;
  file_name: (code_points: string) => string;
}

// Each set is one fixed folder; the page fetches emoji from these folders only
// (the page's Content-Security-Policy names the same folders).
export const EMOJI_SETS: { [key: string]: EmojiSet } = {
  twemoji: {
    label: "Twemoji",
    base: "https://cdn.jsdelivr.net/gh/jdecked/twemoji@15.1.0/assets/svg/",
    file_name: (code) => `${code.toLowerCase()}.svg`,
  },
  fluent: {
    label: "Fluent Emoji",
    base: "https://cdn.jsdelivr.net/gh/shuding/fluentui-emoji-unicode/assets/",
    file_name: (code) => `${code.toLowerCase()}_color.svg`,
  },
  fluentFlat: {
    label: "Fluent Emoji Flat",
    base: "https://cdn.jsdelivr.net/gh/shuding/fluentui-emoji-unicode/assets/",
    file_name: (code) => `${code.toLowerCase()}_flat.svg`,
  },
  noto: {
    label: "Noto Emoji",
    base: "https://cdn.jsdelivr.net/gh/svgmoji/svgmoji/packages/svgmoji__noto/svg/",
    file_name: (code) => `${code.toUpperCase()}.svg`,
  },
  blobmoji: {
    label: "Blobmoji",
    base: "https://cdn.jsdelivr.net/npm/@svgmoji/blob@2.0.0/svg/",
    file_name: (code) => `${code.toUpperCase()}.svg`,
  },
  openmoji: {
    label: "OpenMoji",
    base: "https://cdn.jsdelivr.net/npm/@svgmoji/openmoji@2.0.0/svg/",
    file_name: (code) => `${code.toUpperCase()}.svg`,
  },
};

/** An empty or unknown set key counts as "twemoji". */
export function emoji_set_key(key: string | null | undefined): string {
  return key && Object.prototype.hasOwnProperty.call(EMOJI_SETS, key) ? key : "twemoji";
}

/**
 * The code-point text of an emoji: without a zero-width joiner every U+FE0F is
 * dropped first; each code point in hexadecimal, joined with "-".
 */
export function emoji_code_points(emoji: string): string {
  const text = emoji.includes("\u200d") ? emoji : emoji.replace(/\ufe0f/g, "");
  return Array.from(text, (c) => c.codePointAt(0)!.toString(16)).join("-");
}

export function emoji_url(set_key: string, emoji: string): string {
  const set = EMOJI_SETS[emoji_set_key(set_key)];
  return set.base + set.file_name(emoji_code_points(emoji));
}

/** The Base64 text of a font's full name (of its UTF-8 bytes, so any name has a key). */
export function font_key(full_name: string): string {
  const bytes = new TextEncoder().encode(full_name);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

export interface SystemFont {
  path: string;
  ext?: string;
  full_name: string;
  family_name?: string;
  local_name?: string;
  names?: unknown[];
}

export type FontTable = { [key: string]: SystemFont };

/** The font table: every font under the key of its full name, in the list's order. */
export function make_font_table(fonts: SystemFont[]): FontTable {
  const table: FontTable = {};
  for (const font of fonts) table[font_key(font.full_name)] = font;
  return table;
}

/** The label of a font in the font choice. */
export function font_label(font: SystemFont, home_dir: string): string {
  if (font.local_name) return font.local_name;
  if (font.full_name) return font.full_name;
  if (font.family_name) return font.family_name;
  return home_dir ? font.path.replace(home_dir, "~") : font.path;
}

/** The renderer's name for a fallback font that serves the family. */
export function fallback_font_name(family: string): string {
  return `satori_unknown_fallback_${family.replace(/ /g, "-")}`;
}

/**
 * The full names whose fonts the renderer gets: the used families, or the
 * table's first font when no family is used.
 */
export function fonts_to_load(used_families: string[], table: FontTable): string[] {
  if (used_families.length) return used_families;
  const first = Object.values(table)[0];
  return first ? [first.full_name] : [];
}

/** Removes every contenteditable=true attribute, quoted or not, in any letter case. */
export function strip_contenteditable(html: string): string {
  return html.replace(/\s*contenteditable\s*=\s*(?:"true"|'true'|true(?=[\s/>]))/gi, "");
}

/** The family names of the font-family lists in the style attributes, each once, in first-seen order. */
export function used_font_families(html: string, parser?: HtmlParser): string[] {
  const families: string[] = [];
  for (const element of Array.from(parse_html_body(html, parser).querySelectorAll("[style]"))) {
    const style = element.getAttribute("style") ?? "";
    const match = /(?:^|;)\s*font-family\s*:([^;]*)/i.exec(style);
    if (!match) continue;
    for (const part of match[1].split(",")) {
      const name = part.trim().replace(/["']/g, "");
      if (name && !families.includes(name)) families.push(name);
    }
  }
  return families;
}

/** Up to this many canvas pixels the PNG is made again at twice the size. */
export const DOUBLE_SIZE_PIXEL_LIMIT = 1_440_000;

export function png_double_size(width: number, height: number): boolean {
  return width * height <= DOUBLE_SIZE_PIXEL_LIMIT;
}

/** "rgb(1, 2, 255)" -> "#0102ff"; any other colour text unchanged. */
export function colour_for_field(colour: string): string {
  const match = /^\s*rgb\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)\s*$/i.exec(colour);
  if (!match) return colour;
  return "#" + match.slice(1, 4).map((n) => Math.min(255, Number(n)).toString(16).padStart(2, "0")).join("");
}

/** The font size field's starting value: the integer pixels of the element's size, else 12. */
export function font_size_for_field(font_size: string): number {
  const pixels = parseInt(font_size, 10);
  return Number.isFinite(pixels) && pixels > 0 ? pixels : 12;
}

/** The font-family value for the chosen full names. */
export function font_family_value(full_names: string[]): string {
  return full_names.map((name) => `"${name}"`).join(", ");
}

/** The full names named in an element's font-family value. */
export function font_family_names(value: string): string[] {
  return value
    .split(",")
    .map((name) => name.trim().replace(/["']/g, ""))
    .filter(Boolean);
}

/** What loading templates needs: the two template commands and the Creator slice. */
export interface TemplateEnv {
  /** "template.list_templates" */
  list_templates(scope: string, category: string): Promise<TemplateEntry[] | null | undefined>;
  /** "template.get_template_content" */
  template_content(scope: string, category: string, template: TemplateEntry): Promise<string | null | undefined>;
  creator(): CreatorSlice;
  update(change: (creator: CreatorSlice) => CreatorSlice): void;
  report(what: string, failure: unknown): void;
}

/** A template without its content has it loaded; then it is the template in use again, with it. */
async function load_template_content(template: TemplateEntry, env: TemplateEnv): Promise<void> {
  if (!template.name || template.content) return;
  const { templateScope, templateCategory } = env.creator();
  try {
    const content = await env.template_content(templateScope, templateCategory, template);
    env.update((creator) => with_template(creator, { ...template, content: content || "<!-- empty -->" }));
  } catch (failure) {
    env.report("load.template:", failure);
  }
}

/** Chooses the templates' scope and category; another one loads its list and puts its first template in use. */
export async function choose_template_category(scope: string, category: string, env: TemplateEnv): Promise<void> {
  const { templateScope, templateCategory } = env.creator();
  if (scope === templateScope && category === templateCategory) return;
  env.update((creator) => ({ ...creator, templateScope: scope, templateCategory: category }));
  if (!scope || !category) return;
  let templates: TemplateEntry[];
  try {
    templates = (await env.list_templates(scope, category)) ?? [];
  } catch (failure) {
    env.report("load.templates:", failure);
    return;
  }
  env.update((creator) => with_templates(creator, templates));
  if (templates.length) await load_template_content(templates[0], env);
}

/** Puts a template in use (also the one in use again: its content then replaces the HTML). */
export async function use_template(template: TemplateEntry, env: TemplateEnv): Promise<void> {
  env.update((creator) => with_template(creator, template));
  await load_template_content(template, env);
}
