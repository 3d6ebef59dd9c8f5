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

// The page is served from the program's own origin (quillmarsh://localhost/),
// so every asset is addressed from the root; no file is ever fetched from elsewhere.
export default defineConfig(({ mode }) => ({
  base: "/",
  plugins: [react(), task_frame_document()],
  build: {
    outDir: mode === "mock" ? "dist-mock" : "dist",
    emptyOutDir: true,
    target: "es2022",
    chunkSizeWarningLimit: 2048,
    // WebKit fetches a module that a <link rel="modulepreload"> names, and
    // then fetches it again for the import: no module is preloaded, so each
    // is fetched once, by its import (a module's CSS still loads before it).
    modulePreload: false,
  },
  server: { fs: { allow: [".."] } },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
}));
