// The visual editor's canvas frame shares the page's origin (so the editor can
// watch and restyle its content), which means anything that runs in it could
// reach the bridge. WebKit calls no listener of ours in a frame sandboxed
// without scripts, so the frame is not sandboxed; instead every piece of HTML
// it shows goes through `inert_html` first, which leaves nothing that runs.
import { parse_html_body, type HtmlParser } from "../../htmltojsx/html_to_jsx";

/** Elements that run script, load another document or navigate the frame. */
const ACTIVE_ELEMENTS = "script, iframe, frame, frameset, object, embed, applet, portal, meta, base, link, noscript";

/** A javascript: address, also when spelled with blanks or control characters inside. */
function is_script_address(value: string): boolean {
  // eslint-disable-next-line no-control-regex
  return /^javascript:/i.test(value.replace(/[\u0000-\u0020\u007f]/g, ""));
}

export function make_inert(root: ParentNode): void {
  for (const element of Array.from(root.querySelectorAll(ACTIVE_ELEMENTS))) element.remove();
  for (const element of Array.from(root.querySelectorAll("*"))) {
    for (const attribute of Array.from(element.attributes)) {
      if (/^on/i.test(attribute.name) || is_script_address(attribute.value)) element.removeAttribute(attribute.name);
    }
  }
}

/** The HTML with its script elements, event-handler attributes and javascript: addresses removed. */
export function inert_html(html: string, parser?: HtmlParser): string {
  const body = parse_html_body(html, parser);
  make_inert(body);
  return body.innerHTML;
}

/** The frame's style sheet for the canvas background. */
export function canvas_style(background_value: string, background_color: string): string {
  return [
    "* { scrollbar-width: none; caret-color: #3b82f6; }",
    "*::-webkit-scrollbar { display: none; }",
    `html, body { margin: 0; padding: 0; color: #000000; overflow: hidden; background: ${background_value}; background-color: ${background_color}; }`,
    "#dom-canvas * { padding-top: 4px; padding-bottom: 4px; margin: 0; }",
  ].join("\n");
}

/** The frame's first document; content and style are written into it afterwards. */
export const CANVAS_DOCUMENT =
  '<!DOCTYPE html><html><head><meta charset="utf-8"><style id="canvas-style"></style></head><body><div id="dom-canvas"></div></body></html>';
