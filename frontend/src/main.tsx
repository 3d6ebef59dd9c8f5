import "./animations.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RouterProvider } from "react-router-dom";
import "./index.css";
import { boot } from "./lib/startup";
import { router } from "./routes";
import { PassingPropsProvider } from "./state/PassingProps";

// The start-up benchmark (bench/startup_window.py) reads when the page has
// replaced the frame that index.html draws.
function mark_page_drawn(root: HTMLElement) {
  new MutationObserver((_, observer) => {
    if (root.querySelector("[data-skeleton]")) return;
    observer.disconnect();
    performance.mark("page-drawn");
  }).observe(root, { childList: true });
}

/** Draws the page in place of the frame of index.html (called by boot.ts). */
export async function start() {
  // Outside the window (a development server, the mock build) a stand-in shell answers.
  if ((import.meta.env.DEV || import.meta.env.MODE === "mock") && !window.__QUILLMARSH__) {
    (await import("./dev/mock_shell")).install_mock_shell();
  }
  boot();
  const root = document.getElementById("root")!;
  mark_page_drawn(root);
  createRoot(root).render(
    <StrictMode>
      <PassingPropsProvider>
        <RouterProvider router={router} />
      </PassingPropsProvider>
    </StrictMode>,
  );
}

