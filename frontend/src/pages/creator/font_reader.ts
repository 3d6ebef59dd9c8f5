// The font reader: the bytes of the font whose full name is given, read once
// and kept in the font cache. A user's font is read with "file.read"; the
// shipped font is one of the page's own files.
import shipped_font_url from "../../../../resources/fonts/DejaVuSans.ttf?url";
import type { FontTable, SystemFont } from "./creator_logic";

/** A font that cannot be looked up: the SVG step ends quietly (console only). */
export class FontLookupError extends Error {}

/** The free font that ships with the program, used while the user font folder has no font. */
export const SHIPPED_FONT: SystemFont = {
  path: shipped_font_url,
  ext: "ttf",
  full_name: "DejaVu Sans",
  family_name: "DejaVu Sans",
  local_name: "",
  names: [],
};

export interface FontCache {
  system?: FontTable;
  dataCache?: { [full_name: string]: Uint8Array };
}

export interface FontReadEnv {
  /** "file.read" of the path with the format "bytes". */
  read_file_bytes(path: string): Promise<Uint8Array>;
  /** One of the page's own files. */
  fetch_bytes(url: string): Promise<Uint8Array>;
  /** The error notice "Failed to read font file:" with the path. */
  notify_read_failure(path: string): void;
}

export async function read_font(full_name: string, fonts: FontCache, env: FontReadEnv): Promise<Uint8Array> {
  if (!full_name) throw new FontLookupError("fontFullName is required.");
  const table = fonts.system;
  if (!table || Object.keys(table).length === 0) throw new FontLookupError("fonts.system is not ready.");
  fonts.dataCache ??= {};
  const cached = fonts.dataCache[full_name];
  if (cached) return cached;
  const entry = Object.values(table).find((font) => font.full_name === full_name);
  if (!entry) throw new FontLookupError(`No font path found for font full name: ${full_name}`);
  try {
    const bytes = entry.path === SHIPPED_FONT.path ? await env.fetch_bytes(entry.path) : await env.read_file_bytes(entry.path);
    fonts.dataCache[full_name] = bytes;
    return bytes;
  } catch (error) {
    console.error(error);
    env.notify_read_failure(entry.path);
    return new Uint8Array(0);
  }
}
