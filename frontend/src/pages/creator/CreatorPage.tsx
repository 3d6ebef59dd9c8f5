// The Creator page: the editor panel (code and visual editors, templates,
// canvas settings, background switch) beside the preview panel.
import { Button, ButtonGroup, Tooltip } from "@heroui/react";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import toast from "react-hot-toast";
import { call_action } from "../../lib/bridge";
import { usePassingProps } from "../../state/PassingProps";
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
  const p = usePassingProps();
  const colour = useRef<"white" | "black">("white");
  return (
    <Tooltip content={p.T("app.creator.canvas.bg_color")}>
      <button
        aria-label={p.T("app.creator.canvas.bg_color")}
        data-testid="bg-switch"
        className="h-6 w-6 rounded-full border border-white/40"
        style={{ background: "linear-gradient(90deg, #000 50%, #fff 50%)" }}
        onClick={() => {
          colour.current = colour.current === "white" ? "black" : "white";
          const background = colour.current === "white" ? p.bgDotsWhite : p.bgDotsBlack;
          p.setCanvasBgValue(background.value);
          p.setCanvasBgColor(background.color);
          p.setCodeForCodeEditor(p.codeLatestForEditor);
          p.setCodeForDomEditor(p.codeLatestForEditor);
        }}
      />
    </Tooltip>
  );
}

export default function CreatorPage() {
  const p = usePassingProps();
  const { T } = p;
  const area = useRef<HTMLDivElement>(null);
  const { vertical, ratio, start_drag } = useSplit(area);
  const [editor, setEditorState] = useState(window.creator.curEditor === "code" ? "code" : "dom");
  const [dialog, setDialog] = useState<"" | "template" | "config">("");
  const [fontsVersion, setFontsVersion] = useState(0);
  const { svg, png } = useRenderChain(fontsVersion);

  const setEditor = (kind: "code" | "dom") => {
    window.creator.curEditor = kind;
    setEditorState(kind);
  };

  // Page start.
  useEffect(() => {
    p.setShowCreatorPage(true);
    if (!p.canvasBgValue) {
      p.setCanvasBgValue(p.bgDotsBlack.value);
      p.setCanvasBgColor(p.bgDotsBlack.color);
    }
    const timer = setTimeout(async () => {
      if (window.creator.fonts.system) return;
      const loaded = await load_font_table({
        list_fonts: async (exts) => (await call_action("font.list_system_fonts", { exts }))?.content,
        notify_no_user_fonts: () => toast(T("app.creator.no_user_fonts"), { duration: 8000 }),
      });
      window.creator.fonts.system = loaded.table;
      window.creator.fonts.home_dir = loaded.home_dir;
      setFontsVersion((n) => n + 1);
    }, 200);
    const initial = p.correctCode({
      code: p.codeLatestForEditor || p.codeForCodeEditor || p.curTemplate?.content || "",
      silent: true,
    });
    p.setCodeForDomEditor(initial);
    p.setCodeForJsxCompiler(initial);
    if (!p.codeForCodeEditor) p.setCodeForCodeEditor(initial);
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
