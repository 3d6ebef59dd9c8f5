// Turns a piece of HTML into one bare JSX expression (no component around it).
//
// The HTML is parsed by the page's own HTML parser (DOMParser: scripts in the
// parsed document never run), then the tree is written out as JSX:
// - attributes take their JSX names (class -> className, tabindex -> tabIndex,
//   stroke-width -> strokeWidth); data-* and aria-* stay as written;
// - a style attribute becomes a style object with camel-cased property names;
// - void elements close themselves; comments become JSX comments;
// - text and attribute values are written so that JSX reads back exactly the
//   characters the HTML parser produced (no entity or brace is reinterpreted);
// - several top-level nodes are wrapped in one <div>.

/** HTML attribute names whose JSX name is not simply the HTML name. */
const ATTRIBUTE_NAMES: { [html: string]: string } = {
  class: "className",
  for: "htmlFor",
  accesskey: "accessKey",
  allowfullscreen: "allowFullScreen",
  autocomplete: "autoComplete",
  autofocus: "autoFocus",
  autoplay: "autoPlay",
  cellpadding: "cellPadding",
  cellspacing: "cellSpacing",
  charset: "charSet",
  colspan: "colSpan",
  contenteditable: "contentEditable",
  crossorigin: "crossOrigin",
  datetime: "dateTime",
  enctype: "encType",
  formaction: "formAction",
  frameborder: "frameBorder",
  hreflang: "hrefLang",
  inputmode: "inputMode",
  maxlength: "maxLength",
  minlength: "minLength",
  novalidate: "noValidate",
  readonly: "readOnly",
  referrerpolicy: "referrerPolicy",
  rowspan: "rowSpan",
  spellcheck: "spellCheck",
  srcdoc: "srcDoc",
  srcset: "srcSet",
  tabindex: "tabIndex",
  usemap: "useMap",
  "xlink:href": "xlinkHref",
  "xml:space": "xmlSpace",
  "xmlns:xlink": "xmlnsXlink",
};

const BOOLEAN_ATTRIBUTES = new Set([
  "allowfullscreen", "async", "autofocus", "autoplay", "checked", "controls", "default", "defer",
  "disabled", "hidden", "loop", "multiple", "muted", "novalidate", "open", "readonly", "required",
  "reversed", "selected",
]);

const VOID_ELEMENTS = new Set([
  "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
  "track", "wbr",
]);

const SVG_NAMESPACE = "http://www.w3.org/2000/svg";

function camel_case(name: string): string {
  return name.replace(/[-:]([a-z])/g, (_, letter: string) => letter.toUpperCase());
}

export function jsx_attribute_name(name: string): string {
  const lower = name.toLowerCase();
  if (ATTRIBUTE_NAMES[lower]) return ATTRIBUTE_NAMES[lower];
  if (lower.startsWith("data-") || lower.startsWith("aria-")) return lower;
  return camel_case(name);
}

/** A CSS property name as a key of a style object: font-size -> fontSize, -webkit-x -> WebkitX. */
export function style_property_name(property: string): string {
  if (property.startsWith("--")) return property;
  const name = property.toLowerCase();
  if (name.startsWith("-ms-")) return camel_case(name.slice(1));
  if (name.startsWith("-")) {
    const vendor = camel_case(name.slice(1));
    return vendor.charAt(0).toUpperCase() + vendor.slice(1);
  }
  return camel_case(name);
}

/**
 * The declarations of a style attribute, in order. Semicolons and colons inside
 * quotes or parentheses (url(...), gradients) do not split.
 */
export function parse_style(text: string): [string, string][] {
  const declarations: string[] = [];
  let depth = 0;
  let quote = "";
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === "\\") i++;
      else if (c === quote) quote = "";
    } else if (c === '"' || c === "'") quote = c;
    else if (c === "(") depth++;
    else if (c === ")") depth = Math.max(0, depth - 1);
    else if (c === ";" && depth === 0) {
      declarations.push(text.slice(start, i));
      start = i + 1;
    }
  }
  declarations.push(text.slice(start));
  const result: [string, string][] = [];
  for (const declaration of declarations) {
    const colon = declaration.indexOf(":");
    if (colon < 0) continue;
    const property = declaration.slice(0, colon).trim();
    const value = declaration.slice(colon + 1).trim();
    if (property && value) result.push([property, value]);
  }
  return result;
}

function style_object(text: string): string {
  const entries = parse_style(text).map(([property, value]) => {
    const key = style_property_name(property);
    const written_key = /^[A-Za-z_$][\w$]*$/.test(key) ? key : JSON.stringify(key);
    return `${written_key}: ${JSON.stringify(value)}`;
  });
  return `{{${entries.join(", ")}}}`;
}

function attribute_value(value: string): string {
  // JSX reads entities inside quoted attribute values and knows no escapes,
  // so anything but plain text goes in as a string expression.
  return /["&\\\n\r]/.test(value) ? `{${JSON.stringify(value)}}` : `"${value}"`;
}

function text_to_jsx(text: string): string {
  // Braces, angle brackets and "&" would be read as JSX syntax or entities:
  // such a text goes in as one string expression.
  return /[{}<>&]/.test(text) ? `{${JSON.stringify(text)}}` : text;
}

function is_blank_text(node: Node): boolean {
  return node.nodeType === 3 && !/\S/.test(node.nodeValue ?? "");
}

function element_name(element: Element): string {
  // SVG names keep their case (linearGradient); HTML names are lower case.
  return element.namespaceURI === SVG_NAMESPACE ? element.localName : element.localName.toLowerCase();
}

function element_to_jsx(element: Element): string {
  const name = element_name(element);
  const attributes: string[] = [];
  for (const attribute of Array.from(element.attributes)) {
    const html_name = attribute.name;
    if (!/^[A-Za-z_:][\w:.-]*$/.test(html_name)) continue; // no JSX name can carry it
    const jsx_name = jsx_attribute_name(html_name);
    if (html_name.toLowerCase() === "style") {
      attributes.push(`style=${style_object(attribute.value)}`);
    } else if (attribute.value === "" && BOOLEAN_ATTRIBUTES.has(html_name.toLowerCase())) {
      attributes.push(jsx_name);
    } else {
      attributes.push(`${jsx_name}=${attribute_value(attribute.value)}`);
    }
  }
  const open = [name, ...attributes].join(" ");
  const children = children_to_jsx(Array.from(element.childNodes));
  if (!children && (VOID_ELEMENTS.has(name) || element.childNodes.length === 0)) return `<${open} />`;
  return `<${open}>${children}</${name}>`;
}

function node_to_jsx(node: Node): string {
  switch (node.nodeType) {
    case 1:
      return element_to_jsx(node as Element);
    case 3:
      return text_to_jsx(node.nodeValue ?? "");
    case 8:
      return `{/*${(node.nodeValue ?? "").replace(/\*\//g, "* /")}*/}`;
    default:
      return "";
  }
}

function children_to_jsx(nodes: Node[]): string {
  return nodes
    .map((node) => {
      // Blank text with a line break is layout of the HTML source; JSX drops it too.
      if (is_blank_text(node)) return /[\r\n]/.test(node.nodeValue ?? "") ? "\n" : `{" "}`;
      return node_to_jsx(node);
    })
    .join("");
}

export interface HtmlParser {
  parseFromString(text: string, type: "text/html"): Document;
}

/** The body of a document made of the piece of HTML (the parsed document runs nothing). */
export function parse_html_body(html: string, parser: HtmlParser = new DOMParser()): HTMLElement {
  return parser.parseFromString(`<!DOCTYPE html><html><body>${html}</body></html>`, "text/html").body;
}

export class HtmlToJsx {
  constructor(private readonly parser: HtmlParser = new DOMParser()) {}

  /** The JSX expression for `html`; "" when it holds no element and no text. */
  convert(html: string): string {
    const body = parse_html_body(html, this.parser);
    const nodes = Array.from(body.childNodes).filter((node) => node.nodeType === 1 || (node.nodeType === 3 && !is_blank_text(node)));
    if (nodes.length === 0) return "";
    if (nodes.length === 1 && nodes[0].nodeType === 1) return element_to_jsx(nodes[0] as Element);
    return `<div>${children_to_jsx(Array.from(body.childNodes)).trim()}</div>`;
  }
}
