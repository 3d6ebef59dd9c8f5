// The live JSX renderer: the JSX expression is transpiled by sucrase and
// evaluated into a plain element tree ({type, props}) that the SVG renderer
// draws. JSX that cannot be transpiled or evaluated yields no tree.
import { transform } from "sucrase";

export interface ElementNode {
  type: string;
  props: { [key: string]: unknown; children?: unknown };
}

const FRAGMENT = "__fragment__";

/** The element factory the transpiled JSX calls. */
export function h(type: unknown, props: { [key: string]: unknown } | null, ...children: unknown[]): unknown {
  const flat = children.flat(Infinity).filter((child) => child !== null && child !== undefined && child !== false && child !== true);
  if (type === FRAGMENT) return flat;
  const all_props: ElementNode["props"] = { ...(props ?? {}) };
  if (flat.length === 1) all_props.children = flat[0];
  else if (flat.length > 1) all_props.children = flat;
  return { type, props: all_props };
}

export type EvalOutcome = { ok: true; tree: ElementNode } | { ok: false; error: string };

/** The element tree of a JSX expression. */
export function evaluate_jsx(jsx: string): EvalOutcome {
  if (!jsx.trim()) return { ok: false, error: "empty JSX" };
  try {
    const { code } = transform(`const __tree = (${jsx});`, {
      transforms: ["jsx"],
      jsxRuntime: "classic",
      jsxPragma: "h",
      jsxFragmentPragma: "Fragment",
      production: true,
    });
    // The transpiled text holds only calls of `h` on literals taken from the
    // HTML (the converter writes every value as a string literal).
    const tree = new Function("h", "Fragment", `${code}\nreturn __tree;`)(h, FRAGMENT) as unknown;
    if (!tree || typeof tree !== "object" || Array.isArray(tree)) return { ok: false, error: "JSX gives no element" };
    return { ok: true, tree: tree as ElementNode };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
}
