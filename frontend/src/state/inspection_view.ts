// What the window tests read of the page state through the automation
// session, in the shape they read it in: `window.app`, `window.creator` and
// `window.fileTaskManager`, each a getter over the store's current slices.
// The page's own code never reads them.
import { page_store } from "./page_store";

export function show_page_state_on(target: Window): void {
  const define = (name: string, get: () => unknown) => Object.defineProperty(target, name, { get, configurable: true });
  define("app", () => {
    const { app, home } = page_store.get();
    return {
      languages: app.languages,
      translation: app.translation,
      isLoading: app.loading,
      isUpdating: app.updating,
      version: app.version,
      config: { ui: app.ui, morvs: app.morvs },
      tools: app.tools,
      paths: { selected: home.selected, parsed: home.parsed, infos: home.fileInfos },
    };
  });
  define("creator", () => page_store.get().creator);
  define("fileTaskManager", () => ({ tasks: page_store.get().tasks.file, prepared: page_store.get().home.prepared }));
}
