// Makes the preview.webp of every shipped Creator template from the template
// itself: its HTML goes through the page's own chain (HTML to JSX, JSX to an
// element tree, satori with the shipped font) into SVG, rsvg-convert draws the
// PNG and cwebp writes the preview.
//
//   npx vite-node scripts/template_previews.ts [--emoji-dir DIR]
//
// Emoji come from the twemoji folder the page uses, or from DIR (a folder of
// twemoji SVG files named like the page names them) when given.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Window } from "happy-dom";
import satori from "satori";
import { HtmlToJsx } from "../src/htmltojsx/html_to_jsx";
import { bgDotsBlack, bgDotsWhite } from "../src/state/canvas_backgrounds";
import { emoji_code_points, emoji_url, fallback_font_name, strip_contenteditable } from "../src/pages/creator/creator_logic";
import { evaluate_jsx } from "../src/pages/creator/jsx_eval";

const ROOT = resolve(__dirname, "../../resources");
const TEMPLATES = join(ROOT, "templates/html-to-image/text-to-svg");
const FONT = readFileSync(join(ROOT, "fonts/DejaVuSans.ttf"));
const PREVIEW_WIDTH = 480;

const emoji_dir = process.argv.includes("--emoji-dir") ? process.argv[process.argv.indexOf("--emoji-dir") + 1] : "";

async function emoji_address(text: string): Promise<string | undefined> {
  let svg: string;
  if (emoji_dir) {
    const file = join(emoji_dir, `${emoji_code_points(text)}.svg`);
    if (!existsSync(file)) return undefined;
    svg = readFileSync(file, "utf8");
  } else {
    const answer = await fetch(emoji_url("twemoji", text));
    if (!answer.ok) return undefined;
    svg = await answer.text();
  }
  return "data:image/svg+xml;base64," + Buffer.from(svg).toString("base64");
}

async function make_preview(folder: string): Promise<void> {
  const meta = JSON.parse(readFileSync(join(folder, "meta.json"), "utf8"));
  const html = readFileSync(join(folder, meta.content_file), "utf8");
  const { width, height, background } = meta.canvas;
  const parser = new new Window().DOMParser();
  const jsx = new HtmlToJsx(parser as unknown as DOMParser).convert(strip_contenteditable(html));
  const outcome = evaluate_jsx(jsx);
  if (!outcome.ok) throw new Error(`${folder}: ${outcome.error}`);
  const svg = await satori(outcome.tree as never, {
    width,
    height,
    fonts: [{ name: fallback_font_name("DejaVu Sans"), data: FONT, lang: "zh-CN" as never }],
    loadAdditionalAsset: async (kind, text) => (kind === "emoji" ? ((await emoji_address(text)) as string) : (undefined as never)),
  });
  const work = mkdtempSync(join(tmpdir(), "template-preview-"));
  try {
    writeFileSync(join(work, "preview.svg"), svg);
    // The canvas background is behind the image, as on the page.
    const canvas = background === "white" ? bgDotsWhite : bgDotsBlack;
    execFileSync("rsvg-convert", ["-b", canvas.color, "-w", String(PREVIEW_WIDTH), "-o", join(work, "preview.png"), join(work, "preview.svg")]);
    execFileSync("cwebp", ["-quiet", "-q", "80", join(work, "preview.png"), "-o", join(folder, "preview.webp")]);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  console.log(`${folder}/preview.webp`);
}

for (const name of readdirSync(TEMPLATES).sort()) await make_preview(join(TEMPLATES, name));
