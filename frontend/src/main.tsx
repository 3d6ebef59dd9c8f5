import "./animations.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RouterProvider } from "react-router-dom";
import "./index.css";
import { boot } from "./lib/startup";
import { router } from "./routes";
import { PassingPropsProvider } from "./state/PassingProps";

async function start() {
  // Outside the window (a development server, the mock build) a stand-in shell answers.
  if ((import.meta.env.DEV || import.meta.env.MODE === "mock") && !window.__QUILLMARSH__) {
    (await import("./dev/mock_shell")).install_mock_shell();
  }
  boot();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <PassingPropsProvider>
        <RouterProvider router={router} />
      </PassingPropsProvider>
    </StrictMode>,
  );
}

start();
