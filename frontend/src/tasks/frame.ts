// The hidden frame a task's script runs in. The frame shares the page's
// origin (an inline document), and the script text is handed to a script
// element of the frame's own document as text, never spliced into markup, so
// a script that holds "</script>" or any other markup runs as written.
import type { TaskFrame } from "./runner";

const FRAME_DOCUMENT = "<!DOCTYPE html>\n<html>\n<head></head>\n<body>\n</body>\n</html>\n";
const MAIN_RETRIES = 20;
const MAIN_RETRY_MS = 50;

function workers_container(doc: Document): HTMLElement {
  let holder = doc.getElementById("function-worker-container");
  if (!holder) {
    holder = doc.createElement("div");
    holder.id = "function-worker-container";
    holder.hidden = true;
    doc.body.appendChild(holder);
  }
  return holder;
}

export function open_task_frame(container_id: string, doc: Document = document): TaskFrame {
  const container = doc.createElement("div");
  container.id = container_id;
  workers_container(doc).appendChild(container);
  let frame: HTMLIFrameElement | null = null;
  return {
    root: container,
    remove() {
      frame?.remove();
      container.remove();
    },
    load(script: string) {
      return new Promise((resolve) => {
        frame = doc.createElement("iframe");
        frame.title = "function-worker-page";
        frame.setAttribute("aria-hidden", "true");
        frame.style.display = "none";
        frame.addEventListener(
          "load",
          () => {
            const win = frame?.contentWindow as (Window & { task_function_main?: unknown }) | null;
            const inner = frame?.contentDocument;
            if (!win || !inner) return resolve(undefined);
            win.addEventListener("error", (event) => console.error("Task script error:", event.message));
            const element = inner.createElement("script");
            element.textContent = script;
            (inner.body ?? inner.documentElement).appendChild(element);
            let tries = 0;
            const look = () => {
              const main = win.task_function_main;
              if (typeof main === "function") return resolve(main as (arg: unknown) => unknown);
              if (tries++ >= MAIN_RETRIES) return resolve(undefined);
              setTimeout(look, MAIN_RETRY_MS);
            };
            look();
          },
          { once: true },
        );
        frame.srcdoc = FRAME_DOCUMENT;
        container.appendChild(frame);
      });
    },
  };
}
