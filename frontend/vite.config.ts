/// <reference types="vitest" />
import { build, defineConfig, type Plugin, type Rollup } from "vite";
import react from "@vitejs/plugin-react";

// A task's frame is sandboxed without the page's origin, so it cannot load the
// page's module scripts: its document carries its one script inline.
function task_frame_document(): Plugin {
  return {
    name: "quillmarsh-task-frame",
    apply: "build",
    async generateBundle() {
      const built = (await build({
        configFile: false,
        logLevel: "warn",
        build: {
          write: false,
          target: "es2022",
          lib: { entry: "src/tasks/frame_entry.ts", formats: ["iife"], name: "quillmarsh_task_frame" },
        },
      })) as Rollup.RollupOutput[];
      const script = built[0].output[0].code.replace(/<\/script/gi, "<\\/script");
      this.emitFile({
        type: "asset",
        fileName: "task-frame.html",
        source: `<!DOCTYPE html>\n<html>\n<head><meta charset="UTF-8"></head>\n<body>\n<script>${script}</script>\n</body>\n</html>\n`,
      });
    },
  };
}

// boot.ts runs the page once the frame in index.html has been drawn; the page's
// module and the modules it imports are fetched meanwhile.
function preload_page_module(): Plugin {
  return {
    name: "quillmarsh-preload-page",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, context) {
        const chunks = Object.values(context.bundle ?? {}).filter(
          (item): item is Rollup.OutputChunk => item.type === "chunk",
        );
        const page = chunks.find((chunk) => chunk.moduleIds.some((id) => id.endsWith("/src/main.tsx")));
        if (!page) throw new Error("the page's module (src/main.tsx) is not in the bundle");
        const entries = new Set(chunks.filter((chunk) => chunk.isEntry).map((chunk) => chunk.fileName));
        return [page.fileName, ...page.imports.filter((file) => !entries.has(file))].map((file) => ({
          tag: "link",
          attrs: { rel: "modulepreload", crossorigin: true, href: "/" + file },
          injectTo: "head" as const,
        }));
      },
    },
  };
}

// The page is served from the program's own origin (quillmarsh://localhost/),
// so every asset is addressed from the root; no file is ever fetched from elsewhere.
export default defineConfig(({ mode }) => ({
  base: "/",
  plugins: [react(), task_frame_document(), preload_page_module()],
  build: {
    outDir: mode === "mock" ? "dist-mock" : "dist",
    emptyOutDir: true,
    target: "es2022",
    chunkSizeWarningLimit: 2048,
  },
  server: { fs: { allow: [".."] } },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
}));
