// The chain from HTML to images: conversion to JSX, evaluation into an
// element tree, the debounced SVG step and the debounced PNG step (again at
// twice the size while the canvas is small enough).
import { useEffect, useRef, useState } from "react";
import toast from "react-hot-toast";
import { call_action, failure_text } from "../../lib/bridge";
import { HtmlToJsx } from "../../htmltojsx/html_to_jsx";
import { use_translate } from "../../lib/i18n";
import { with_creator_fields, type CreatorFields } from "../../state/creator_slice";
import { read_page, update_page, use_page } from "../../state/page_store";
import { png_double_size, strip_contenteditable, used_font_families } from "./creator_logic";
import { EmojiLoader, fetch_emoji_text } from "./emoji_loader";
import { FontLookupError, read_font } from "./font_reader";
import { evaluate_jsx } from "./jsx_eval";
import { render_svg } from "./svg_render";

/** Quiet time after the last change before a step starts. */
export const STEP_DELAY_MS = 400;
/** How often the chain waits for the font table before it gives up. */
export const FONT_WAIT_RETRIES = 5;

export interface PreviewState {
  /** The image address, kept when a step fails quietly. */
  url: string;
  error: string;
  time_text: string;
  size: number | null;
  busy: boolean;
}

const EMPTY_PREVIEW: PreviewState = { url: "", error: "", time_text: "", size: null, busy: false };

const converter = new HtmlToJsx();

let emoji_loader: EmojiLoader | null = null;

/** One emoji loader (and its caches) for the page's lifetime. */
function shared_emoji_loader(T: (key: string) => string): EmojiLoader {
  emoji_loader ??= new EmojiLoader({
    fetch_text: fetch_emoji_text,
    on_first_failure: (error) => {
      console.error("emoji:", error);
      toast.error(T("app.creator.emoji_failed"), { duration: 4000 });
    },
  });
  return emoji_loader;
}

export const font_read_env = (T: (key: string) => string) => ({
  read_file_bytes: async (path: string) => {
    const answer = await call_action("file.read", { input_file: path, format: "bytes" });
    return Uint8Array.from(answer?.content ?? []);
  },
  fetch_bytes: async (url: string) => new Uint8Array(await (await fetch(url)).arrayBuffer()),
  notify_read_failure: (path: string) => toast.error(`${T("Failed to read font file:")}${path}`),
});

/** A timer that a newer request replaces. */
function useDebounce() {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  return (run: () => void) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(run, STEP_DELAY_MS);
  };
}

function set_creator(fields: CreatorFields): void {
  update_page("creator", (creator) => with_creator_fields(creator, fields));
}

export function useRenderChain() {
  const T = use_translate();
  const codeForJsxCompiler = use_page("creator", (creator) => creator.codeForJsxCompiler);
  const canvasSize = use_page("creator", (creator) => creator.canvasSize);
  const emojiType = use_page("creator", (creator) => creator.emojiType);
  const svgForPngRender = use_page("creator", (creator) => creator.svgForPngRender);
  const fonts = use_page("creator", (creator) => creator.fonts);
  const setSvgForPngRender = (text: string) => set_creator({ svgForPngRender: text });
  const [svg, setSvg] = useState<PreviewState>(EMPTY_PREVIEW);
  const [png, setPng] = useState<PreviewState>(EMPTY_PREVIEW);
  const [converted, setConverted] = useState<{ jsx: string; families: string[] }>({ jsx: "", families: [] });
  const font_waits = useRef(0);
  const debounce_svg = useDebounce();
  const debounce_png = useDebounce();

  // HTML to JSX, with the font families the HTML names.
  useEffect(() => {
    const html = strip_contenteditable(codeForJsxCompiler);
    setConverted({ jsx: converter.convert(html), families: used_font_families(html) });
  }, [codeForJsxCompiler]);

  // JSX to an element tree, once the font table exists; then the SVG step.
  const families_key = converted.families.join("\n");
  useEffect(() => {
    let retry: ReturnType<typeof setTimeout> | null = null;
    const attempt = () => {
      if (!read_page("creator").fonts.system) {
        if (font_waits.current >= FONT_WAIT_RETRIES) return;
        font_waits.current += 1;
        if (font_waits.current === FONT_WAIT_RETRIES) {
          toast.error(T("Font data is not loaded yet"));
          return;
        }
        retry = setTimeout(attempt, STEP_DELAY_MS);
        return;
      }
      const outcome = evaluate_jsx(converted.jsx);
      if (!outcome.ok) return; // no component: the previews keep their images
      const { width, height } = canvasSize;
      debounce_svg(() => void svg_step(outcome.tree, width, height, converted.families));
    };
    attempt();
    return () => {
      if (retry) clearTimeout(retry);
    };
  }, [converted.jsx, canvasSize.width, canvasSize.height, emojiType, families_key, fonts]);

  async function svg_step(tree: Parameters<typeof render_svg>[0]["tree"], width: number, height: number, families: string[]) {
    const fonts = read_page("creator").fonts as Parameters<typeof render_svg>[0]["fonts"];
    if (!fonts.system) {
      setSvg((s) => ({ ...s, error: T("Font data not loaded yet. Try again later."), busy: false }));
      setSvgForPngRender("");
      return;
    }
    setSvg((s) => ({ ...s, error: "", busy: true }));
    set_creator({ svg: { text: "" } });
    const started = performance.now();
    try {
      const text = await render_svg({
        tree,
        width,
        height,
        used_families: families,
        fonts,
        read_font: (name) => read_font(name, fonts, font_read_env(T)),
        load_asset: (kind, segment) => shared_emoji_loader(T).load(emojiType, kind, segment),
      });
      set_creator({ svg: { text } });
      const ms = Math.floor(performance.now() - started);
      setSvg({ url: "data:image/svg+xml," + encodeURIComponent(text), error: "", time_text: `SVG generated in ${ms} ms`, size: new TextEncoder().encode(text).length, busy: false });
      setSvgForPngRender(text);
    } catch (error) {
      if (error instanceof FontLookupError) {
        // A font that is not in the table: nothing is shown but the console.
        console.error(error);
        setSvg((s) => ({ ...s, size: null, busy: false }));
        return;
      }
      setSvg((s) => ({ ...s, error: String((error as Error)?.message ?? error), busy: false }));
      setSvgForPngRender("");
    }
  }

  // The PNG step.
  useEffect(() => {
    if (!svgForPngRender) return;
    const { width, height } = canvasSize;
    const text = svgForPngRender;
    debounce_png(() => void png_step(text, width, height));
  }, [svgForPngRender, canvasSize.width, canvasSize.height]);

  // Each PNG step has its number; the answers of a step that a newer one has
  // replaced are dropped, so an older, slower answer never shows or is saved.
  const png_generation = useRef(0);

  async function render_png(
    text: string,
    width: number,
    height: number,
    label: string,
    generation: number,
  ): Promise<boolean> {
    const started = performance.now();
    try {
      const answer = await call_action("image.svg_to_png", { svg: text, width, height });
      if (generation !== png_generation.current) return false;
      const data: number[] = answer?.content?.data ?? [];
      const blob = new Blob([Uint8Array.from(data)], { type: "image/png" });
      set_creator({ png: { data, blob } });
      const ms = Math.floor(performance.now() - started);
      const url = URL.createObjectURL(blob);
      setPng((old) => {
        if (old.url) URL.revokeObjectURL(old.url);
        return { url, error: "", time_text: `${label} generated in ${ms} ms`, size: blob.size, busy: false };
      });
      return true;
    } catch (failure) {
      if (generation === png_generation.current) setPng((s) => ({ ...s, error: failure_text(failure), busy: false }));
      return false;
    }
  }

  async function png_step(text: string, width: number, height: number) {
    const generation = ++png_generation.current;
    setPng((s) => ({ ...s, error: "", busy: true }));
    set_creator({ png: {} });
    await render_png(text, width, height, "PNG", generation);
    if (generation === png_generation.current && png_double_size(width, height))
      await render_png(text, width * 2, height * 2, "PNG 2x", generation);
  }

  return { svg, png };
}
