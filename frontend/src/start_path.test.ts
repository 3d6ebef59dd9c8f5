// The window's first page must not load the component kit: it is loaded with
// the first page or dialog that uses it. The bundler puts every module that the
// page's module imports statically (directly or not) in what the first page
// loads, so that graph must not reach the kit.
import { existsSync, readFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = dirname(new URL(import.meta.url).pathname);
const KIT_PACKAGES = ["@heroui/react", "framer-motion"];

// Static imports and re-exports; `import type` brings no code, `import()` is lazy.
const STATIC_IMPORT = /^\s*(?:import|export)\s+(?!type\s)(?:[^"';]*?\sfrom\s*)?["']([^"']+)["']/gm;

function resolve_local(from: string, specifier: string): string {
  const base = join(dirname(from), specifier);
  const found = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"].map((ext) => base + ext).find((p) => existsSync(p) && !p.endsWith("/"));
  if (!found) throw new Error(`${relative(SRC, from)}: cannot resolve ${specifier}`);
  return found;
}

/** The source files and packages reached from `entry` by static imports. */
function static_graph(entry: string): { files: Set<string>; packages: Set<string> } {
  const files = new Set<string>();
  const packages = new Set<string>();
  const pending = [join(SRC, entry)];
  while (pending.length > 0) {
    const file = pending.pop()!;
    if (files.has(file)) continue;
    files.add(file);
    if (!/\.tsx?$/.test(file)) continue; // style sheets
    for (const [, specifier] of readFileSync(file, "utf8").matchAll(STATIC_IMPORT)) {
      if (specifier.startsWith(".")) pending.push(resolve_local(file, specifier));
      else packages.add(specifier);
    }
  }
  return { files: new Set([...files].map((f) => relative(SRC, f))), packages };
}

describe("the first page's modules", () => {
  it("reach the home page and React but not the component kit", () => {
    const { files, packages } = static_graph("main.tsx");
    expect(files).toContain("pages/Home.tsx");
    expect(files).toContain("pages/home/PathRows.tsx");
    expect(packages).toContain("react-dom/client");
    for (const kit of KIT_PACKAGES) expect(packages, kit).not.toContain(kit);
  });

  it("would show a kit import: the dialogs loaded later do reach it", () => {
    expect(static_graph("pages/home/FunctionForm.tsx").packages).toContain("@heroui/react");
  });
});
