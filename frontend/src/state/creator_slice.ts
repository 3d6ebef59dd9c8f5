// The Creator page's part of the page state: the HTML each editor and the
// conversion are handed, the canvas, the template in use, and the images and
// fonts the render chain made or loaded. Kept across visits of the page.
import { clean_code } from "../lib/correct_code";
import { bgDotsBlack, bgDotsWhite, type CanvasBackground } from "./canvas_backgrounds";

export interface TemplateEntry {
  name: string;
  meta?: { content_file?: string; canvas?: { background?: string; width?: number; height?: number } };
  content?: string;
  [key: string]: unknown;
}

export interface CreatorSlice {
  codeLatestForEditor: string;
  codeForCodeEditor: string;
  codeForDomEditor: string;
  codeForJsxCompiler: string;
  svgForPngRender: string | null;
  canvasSize: { width: number; height: number };
  canvasBgValue: string;
  canvasBgColor: string;
  emojiType: string;
  templateScope: string;
  templateCategory: string;
  templates: TemplateEntry[];
  curTemplate: TemplateEntry | null;
  /** The canvas settings of the template last set, as text: a template's canvas applies when it differs. */
  canvasKey: string;
  curEditor: "code" | "dom";
  curPreview: "svg" | "png";
  fonts: { system?: unknown; home_dir?: string; [key: string]: unknown };
  /** The last PNG made (replaced by a new object when a new PNG step begins). */
  png: { data?: number[]; blob?: Blob };
  svg: { text?: string };
}

export function initial_creator(): CreatorSlice {
  return {
    codeLatestForEditor: "",
    codeForCodeEditor: "",
    codeForDomEditor: "",
    codeForJsxCompiler: "",
    svgForPngRender: null,
    canvasSize: { width: 500, height: 500 },
    canvasBgValue: "",
    canvasBgColor: "",
    emojiType: "twemoji",
    templateScope: "",
    templateCategory: "",
    templates: [],
    curTemplate: null,
    canvasKey: "null",
    curEditor: "dom",
    curPreview: "svg",
    fonts: {},
    png: {},
    svg: {},
  };
}

/** The fields without rules of their own (the template's have theirs). */
export type CreatorFields = Partial<Omit<CreatorSlice, "curTemplate" | "canvasKey" | "templates">>;

export function with_creator_fields(creator: CreatorSlice, fields: CreatorFields): CreatorSlice {
  return { ...creator, ...fields };
}

/**
 * The template in use. A template with its content gives every editor and the
 * conversion its cleaned HTML (also the same template chosen again); its
 * canvas settings apply when they differ from the last template's.
 */
export function with_template(creator: CreatorSlice, template: TemplateEntry | null): CreatorSlice {
  const canvas = template?.meta?.canvas;
  const canvasKey = JSON.stringify(canvas ?? null);
  let next: CreatorSlice = { ...creator, curTemplate: template, canvasKey };
  if (template?.content) {
    const code = clean_code(template.content).code;
    next = { ...next, codeLatestForEditor: code, codeForCodeEditor: code, codeForDomEditor: code, codeForJsxCompiler: code };
  }
  if (canvas && canvasKey !== creator.canvasKey) {
    if (canvas.background) {
      const background = canvas.background === "white" ? bgDotsWhite : bgDotsBlack;
      next = { ...next, canvasBgColor: background.color, canvasBgValue: background.value };
    }
    if (canvas.width && canvas.height) next = { ...next, canvasSize: { ...next.canvasSize, width: canvas.width, height: canvas.height } };
  }
  return next;
}

/** A loaded template list; its first entry becomes the template in use. */
export function with_templates(creator: CreatorSlice, templates: TemplateEntry[]): CreatorSlice {
  const next = { ...creator, templates };
  return templates.length ? with_template(next, templates[0]) : next;
}

/** The HTML an editor hands on: the other editors and the conversion take it. */
export function with_code_from(creator: CreatorSlice, editor: "code" | "dom", code: string): CreatorSlice {
  const other = editor === "code" ? { codeForDomEditor: code } : { codeForCodeEditor: code };
  return { ...creator, ...other, codeLatestForEditor: code, codeForJsxCompiler: code };
}

/** The other background; both editors are handed the latest HTML again. */
export function with_background(creator: CreatorSlice, background: CanvasBackground): CreatorSlice {
  const code = creator.codeLatestForEditor;
  return { ...creator, canvasBgValue: background.value, canvasBgColor: background.color, codeForCodeEditor: code, codeForDomEditor: code };
}
