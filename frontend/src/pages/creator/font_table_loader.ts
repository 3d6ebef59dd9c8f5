// Fills the font table from the user font folder. With no font there (the
// folder missing or empty, the usual case) or a failed listing, the table
// holds the shipped font and the user is told where their own fonts go.
import { make_font_table, type FontTable, type SystemFont } from "./creator_logic";
import { SHIPPED_FONT } from "./font_reader";

export const FONT_EXTENSIONS = ["ttf", "woff", "otf"];

export interface FontListEnv {
  /** "font.list_system_fonts" with the extensions; its `content`. */
  list_fonts(exts: string[]): Promise<{ fonts?: SystemFont[]; home_dir?: string }>;
  /** The notice "app.creator.no_user_fonts" with the user font folder. */
  notify_no_user_fonts(): void;
}

export interface LoadedFonts {
  table: FontTable;
  home_dir: string;
}

export async function load_font_table(env: FontListEnv): Promise<LoadedFonts> {
  let fonts: SystemFont[] = [];
  let home_dir = "";
  try {
    const content = await env.list_fonts(FONT_EXTENSIONS);
    fonts = Array.isArray(content?.fonts) ? content.fonts.filter((font) => font && typeof font.path === "string") : [];
    home_dir = typeof content?.home_dir === "string" ? content.home_dir : "";
  } catch (error) {
    console.error("font.list_system_fonts:", error);
  }
  if (fonts.length === 0) {
    env.notify_no_user_fonts();
    fonts = [SHIPPED_FONT];
  }
  return { table: make_font_table(fonts), home_dir };
}
