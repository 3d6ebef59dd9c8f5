// The SVG step: the element tree drawn by satori at the canvas size, with the
// used fonts registered as the renderer's fallback fonts and the emoji loader
// as its loader of additional assets.
import satori from "satori";
import { fallback_font_name, fonts_to_load } from "./creator_logic";
import type { FontCache } from "./font_reader";
import type { ElementNode } from "./jsx_eval";

export interface SvgRenderInput {
  tree: ElementNode;
  width: number;
  height: number;
  used_families: string[];
  fonts: FontCache;
  read_font(full_name: string): Promise<Uint8Array>;
  load_asset(kind: string, text: string): Promise<string | undefined>;
}

export async function render_svg(input: SvgRenderInput): Promise<string> {
  const names = fonts_to_load(input.used_families, input.fonts.system ?? {});
  const fonts = [];
  for (const name of names) {
    const data = await input.read_font(name);
    fonts.push({ name: fallback_font_name(name), data: data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) as ArrayBuffer, lang: "zh-CN" as const });
  }
  // satori takes plain {type, props} trees as well as React elements.
  return satori(input.tree as unknown as Parameters<typeof satori>[0], {
    width: input.width,
    height: input.height,
    fonts,
    embedFont: true,
    debug: false,
    loadAdditionalAsset: (kind, text) => input.load_asset(kind, text) as Promise<string>,
  });
}
