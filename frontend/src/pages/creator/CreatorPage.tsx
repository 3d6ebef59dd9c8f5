// The Creator page: the editor panel (code and visual editors, templates,
// canvas settings, background switch) beside the preview panel.
import { Button, ButtonGroup, Tooltip } from "@heroui/react";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import toast from "react-hot-toast";
import { call_action } from "../../lib/bridge";
import { clean_code } from "../../lib/correct_code";
import { use_translate } from "../../lib/i18n";
import { bgDotsBlack, bgDotsWhite } from "../../state/canvas_backgrounds";
import { with_background, with_creator_fields } from "../../state/creator_slice";
import { read_page, update_page, use_page } from "../../state/page_store";
import { CodeEditor } from "./CodeEditor";
import { ConfigDialog, TemplateDialog } from "./CreatorDialogs";
import { DomEditor } from "./DomEditor";
import { load_font_table } from "./font_table_loader";
import { PreviewPanel } from "./PreviewPanel";
import { useRenderChain } from "./use_render_chain";
import "./creator.css";

/** Below this width of the page's area the panels lie one above the other. */
const SIDE_BY_SIDE_MIN_WIDTH = 800;
const PANEL_MIN = 100;

function useSplit(area: RefObject<HTMLDivElement | null>) {
  const [vertical, setVertical] = useState(false);
  const [ratio, setRatio] = useState(0.5);
  useEffect(() => {
    const measure = () => setVertical((area.current?.clientWidth ?? SIDE_BY_SIDE_MIN_WIDTH) < SIDE_BY_SIDE_MIN_WIDTH);
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);
  const start_drag = (event: ReactPointerEvent) => {
    event.preventDefault();
    const box = area.current?.getBoundingClientRect();
    if (!box) return;
    const move = (e: PointerEvent) => {
      const total = vertical ? box.height : box.width;
      const offset = vertical ? e.clientY - box.top : e.clientX - box.left;
      setRatio(Math.min(total - PANEL_MIN, Math.max(PANEL_MIN, offset)) / total);
    };
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", stop);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", stop);
  };
  return { vertical, ratio, start_drag };
}

function BackgroundSwitch() {
  const T = use_translate();
  const colour = useRef<"white" | "black">("white");
  return (
    <Tooltip content={T("app.creator.canvas.bg_color")}>
      <button
        aria-label={T("app.creator.canvas.bg_color")}
        data-testid="bg-switch"
        className="h-6 w-6 rounded-full border border-white/40"
        style={{ background: "linear-gradient(90deg, #000 50%, #fff 50%)" }}
        onClick={() => {
          colour.current = colour.current === "white" ? "black" : "white";
          const background = colour.current === "white" ? bgDotsWhite : bgDotsBlack;
          update_page("creator", (creator) => with_background(creator, background));
        }}
      />
    </Tooltip>
  );
}

export default function CreatorPage() {
  const T = use_translate();
  const area = useRef<HTMLDivElement>(null);
  const { vertical, ratio, start_drag } = useSplit(area);
  const editor = use_page("creator", (creator) => creator.curEditor);
  const [dialog, setDialog] = useState<"" | "template" | "config">("");
  const { svg, png } = useRenderChain();
  const setEditor = (kind: "code" | "dom") => update_page("creator", (creator) => with_creator_fields(creator, { curEditor: kind }));

  // Page start.
  useEffect(() => {
    update_page("app", (app) => ({ ...app, show_creator_page: true }));
    if (!read_page("creator").canvasBgValue) {
      update_page("creator", (creator) => with_creator_fields(creator, { canvasBgValue: bgDotsBlack.value, canvasBgColor: bgDotsBlack.color }));
    }
    const timer = setTimeout(async () => {
      if (read_page("creator").fonts.system) return;
      const loaded = await load_font_table({
        list_fonts: async (exts) => (await call_action("font.list_system_fonts", { exts }))?.content,
        notify_no_user_fonts: () => toast(T("app.creator.no_user_fonts"), { duration: 8000 }),
      });
      update_page("creator", (creator) =>
        with_creator_fields(creator, { fonts: { ...creator.fonts, system: loaded.table, home_dir: loaded.home_dir } }),
      );
    }, 200);
    const creator = read_page("creator");
    const initial = clean_code(creator.codeLatestForEditor || creator.codeForCodeEditor || creator.curTemplate?.content || "").code;
    update_page("creator", (now) =>
      with_creator_fields(now, {
        codeForDomEditor: initial,
        codeForJsxCompiler: initial,
        codeForCodeEditor: now.codeForCodeEditor || initial,
      }),
    );
    return () => clearTimeout(timer);
  }, []);

  const first = `${ratio * 100}%`;
  return (
    <div ref={area} className={`creator-page flex h-full min-h-0 w-full ${vertical ? "flex-col" : "flex-row"}`} data-testid="creator-page">
      <div className="flex min-h-0 min-w-0 flex-col" style={{ flexBasis: first, flexShrink: 0 }}>
        <div className="flex items-center justify-between gap-2 p-1">
          <ButtonGroup size="sm">
            <Button color={editor === "code" ? "primary" : "default"} onPress={() => setEditor("code")} data-testid="editor-code">
              {T("app.creator.code_editor")}
            </Button>
            <Button color={editor === "dom" ? "primary" : "default"} onPress={() => setEditor("dom")} data-testid="editor-dom">
              {T("app.creator.dom_editor")}
            </Button>
          </ButtonGroup>
          <div className="flex items-center gap-2">
            <Tooltip content={T("app.creator.select_template")}>
              <Button size="sm" variant="flat" onPress={() => setDialog("template")} data-testid="open-templates">
                {T("app.creator.templates")}
              </Button>
            </Tooltip>
            <Tooltip content={T("app.creator.config_summary")}>
              <Button size="sm" variant="flat" onPress={() => setDialog("config")} data-testid="open-config">
                {T("app.creator.config")}
              </Button>
            </Tooltip>
            <BackgroundSwitch />
          </div>
        </div>
        <div className="relative min-h-0 flex-1 overflow-hidden">
          {/* Both editors stay in place; the inactive one lies behind. */}
          <div className="absolute inset-0" style={{ zIndex: editor === "code" ? 2 : 1, visibility: editor === "code" ? "visible" : "hidden" }}>
            <CodeEditor />
          </div>
          <div className="absolute inset-0" style={{ zIndex: editor === "dom" ? 2 : 1, visibility: editor === "dom" ? "visible" : "hidden" }}>
            <DomEditor active={editor === "dom"} />
          </div>
        </div>
      </div>
      <div
        role="separator"
        onPointerDown={start_drag}
        className={`${vertical ? "h-1 w-full cursor-row-resize" : "h-full w-1 cursor-col-resize"} shrink-0 bg-white/10 hover:bg-primary`}
      />
      <div className="min-h-0 min-w-0 flex-1" style={{ minWidth: vertical ? undefined : PANEL_MIN, minHeight: vertical ? PANEL_MIN : undefined }}>
        <PreviewPanel svg={svg} png={png} />
      </div>
      <TemplateDialog open={dialog === "template"} onClose={() => setDialog("")} />
      <ConfigDialog open={dialog === "config"} onClose={() => setDialog("")} />
    </div>
  );
}
