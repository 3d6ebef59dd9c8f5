import "./animations.css";
import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { RouterProvider } from "react-router-dom";
import "./index.css";
import { boot, disable_context_menu, request_environment, start_catalogue_timers } from "./lib/startup";
import { run_auto_updates } from "./lib/updates";
import { reparse_selection } from "./pages/home/selection_update";
import { router } from "./routes";
import { update_state_props } from "./state/app_actions";
import { show_page_state_on } from "./state/inspection_view";
import { update_page } from "./state/page_store";

// The start-up benchmark (bench/startup_window.py) reads when the page has
// replaced the frame that index.html draws.
function mark_page_drawn(root: HTMLElement) {
  new MutationObserver((_, observer) => {
    if (root.querySelector("[data-skeleton]")) return;
    observer.disconnect();
    performance.mark("page-drawn");
  }).observe(root, { childList: true });
}

let update_timer_started = false;

/** After the first drawing: debug flag, platform, the two catalogue loads and, once the platform is known, the update checks. */
function after_first_drawing() {
  request_environment(
    (is_debug) => {
      update_page("app", (app) => ({ ...app, is_debug }));
      if (is_debug !== true) disable_context_menu();
    },
    (platform) => {
      update_page("app", (app) => ({ ...app, platform }));
      if (platform === null || update_timer_started) return;
      update_timer_started = true;
      setTimeout(() => void run_auto_updates(update_state_props()), 5000);
    },
  );
  // A selection made before the functions were loaded is matched again.
  start_catalogue_timers(1000, () => void reparse_selection());
}

function AfterFirstDrawing() {
  useEffect(after_first_drawing, []);
  return null;
}

/** Draws the page in place of the frame of index.html (called by boot.ts). */
export async function start() {
  // Outside the window (a development server, the mock build) a stand-in shell answers.
  if ((import.meta.env.DEV || import.meta.env.MODE === "mock") && !window.__QUILLMARSH__) {
    (await import("./dev/mock_shell")).install_mock_shell();
  }
  show_page_state_on(window);
  boot();
  const root = document.getElementById("root")!;
  mark_page_drawn(root);
  createRoot(root).render(
    <StrictMode>
      <RouterProvider router={router} />
      <AfterFirstDrawing />
    </StrictMode>,
  );
}

