// Cleans HTML for the Creator page: script, style and iframe elements are
// removed (one-line elements and self-closing forms only).

const KINDS = ["script", "style", "iframe"] as const;

function element_pattern(kind: string): RegExp {
  // An opening tag up to its first ">", then the shortest run to the closing
  // tag; "." never crosses a line break, so neither does a match.
  return new RegExp(`<${kind}[^>\\n]*>.*?</${kind}>`, "g");
}

function self_closing_pattern(kind: string): RegExp {
  return new RegExp(`<${kind}[^>\\n]*/>`, "g");
}

export interface CleanedCode {
  code: string;
  /** The warning to show, or "" when no element was found. */
  warning: string;
}

export function clean_code(code: string): CleanedCode {
  let result = code.trim();
  const found = KINDS.filter((kind) => element_pattern(kind).test(result));
  for (const kind of ["style", "script", "iframe"]) result = result.replace(element_pattern(kind), "");
  for (const kind of KINDS) result = result.replace(self_closing_pattern(kind), "");
  const warning = found.length ? `不支持 ${found.join(" 和 ")} 标签, 已被清除` : "";
  return { code: result, warning };
}
