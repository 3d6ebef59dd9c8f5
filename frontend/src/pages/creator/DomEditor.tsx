// The visual editor: the canvas frame shows `codeForDomEditor` (made inert,
// see canvas_frame.ts); typing and restyling in it hands the HTML on while it
// is the active editor. A right-click on an element opens the element menu.
import { useEffect, useRef, useState } from "react";
import { clean_code } from "../../lib/correct_code";
import { use_translate } from "../../lib/i18n";
import { with_code_from } from "../../state/creator_slice";
import { read_page, update_page, use_page } from "../../state/page_store";
import { CANVAS_DOCUMENT, canvas_style, inert_html } from "./canvas_frame";
import { ElementMenu } from "./ElementMenu";

interface MenuTarget {
  element: HTMLElement;
  x: number;
  y: number;
}

export function DomEditor({ active }: { active: boolean }) {
  const T = use_translate();
  const codeForDomEditor = use_page("creator", (creator) => creator.codeForDomEditor);
  const canvasBgValue = use_page("creator", (creator) => creator.canvasBgValue);
  const canvasBgColor = use_page("creator", (creator) => creator.canvasBgColor);
  const canvasSize = use_page("creator", (creator) => creator.canvasSize);
  const frame = useRef<HTMLIFrameElement>(null);
  const observer = useRef<MutationObserver | null>(null);
  const [loaded, setLoaded] = useState(0);
  const [menu, setMenu] = useState<MenuTarget | null>(null);
  const [tip, setTip] = useState(true);

  const canvas = () => frame.current?.contentDocument?.getElementById("dom-canvas") ?? null;

  /** Hands the canvas content on when it changed and this editor is active. */
  const hand_on = () => {
    const html = canvas()?.innerHTML ?? "";
    const creator = read_page("creator");
    if (!html || html === creator.codeForCodeEditor || creator.curEditor !== "dom") return;
    const code = clean_code(html).code;
    update_page("creator", (now) => with_code_from(now, "dom", code));
  };

  const watch = () => {
    const body = frame.current?.contentDocument?.body;
    if (body) observer.current?.observe(body, { childList: true, subtree: true, characterData: true, attributes: true });
  };

  // The frame's listeners, set up each time its document loads.
  const on_load = () => {
    const win = frame.current?.contentWindow;
    const doc = frame.current?.contentDocument;
    if (!win || !doc) return;
    win.addEventListener("beforeunload", (event) => {
      event.preventDefault();
      event.returnValue = "";
    });
    doc.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      const target = event.target as HTMLElement | null;
      const root = canvas();
      if (!target || !root || target === root || !root.contains(target)) return;
      const rect = frame.current!.getBoundingClientRect();
      setTip(false);
      setMenu({ element: target, x: rect.left + event.clientX, y: rect.top + event.clientY });
    });
    // Only a click of the primary button closes the menu; a "click" that ends a
    // right-button press (WebKit's automation sends one) is not a click.
    let pressed_button = 0;
    doc.addEventListener("mousedown", (event) => {
      pressed_button = event.button;
    });
    doc.addEventListener("click", (event) => {
      if (event.button === 0 && pressed_button === 0) setMenu(null);
    });
    // Losing focus closes the menu, unless the focus went into the menu itself.
    win.addEventListener("blur", () =>
      setTimeout(() => {
        const focused = document.activeElement;
        if (focused === frame.current || focused?.closest("[data-testid=element-menu]")) return;
        setMenu(null);
      }),
    );
    doc.addEventListener("input", (event) => {
      const target = event.target as HTMLInputElement | null;
      if (target && /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName)) {
        target.setAttribute("defaultValue", target.value);
        hand_on();
      }
    });
    observer.current?.disconnect();
    observer.current = new MutationObserver(hand_on);
    setLoaded((n) => n + 1);
  };

  // Content and style are written again when they change and when the frame loads.
  useEffect(() => {
    const doc = frame.current?.contentDocument;
    const root = canvas();
    if (!doc || !root) return;
    observer.current?.disconnect();
    const style = doc.getElementById("canvas-style");
    if (style) style.textContent = canvas_style(canvasBgValue, canvasBgColor);
    root.innerHTML = inert_html(codeForDomEditor);
    watch();
  }, [codeForDomEditor, canvasBgValue, canvasBgColor, loaded]);

  useEffect(() => () => observer.current?.disconnect(), []);

  const size = { width: canvasSize.width, height: canvasSize.height };
  return (
    <>
      <div className="absolute inset-0 overflow-auto">
        <div className="relative" style={{ ...size, background: canvasBgValue, backgroundColor: canvasBgColor }}>
          <iframe
            ref={frame}
          title="dom-canvas-frame"
          data-testid="dom-canvas-frame"
          srcDoc={CANVAS_DOCUMENT}
          onLoad={on_load}
          className="absolute left-0 top-0 border-0"
          style={size}
          />
        </div>
      </div>
      {active && tip && <div className="creator-bottom-bar">{T("app.creator.tip.dom_right_click_menu")}</div>}
      {menu && <ElementMenu element={menu.element} x={menu.x} y={menu.y} frame={frame.current} onClose={() => setMenu(null)} />}
    </>
  );
}
