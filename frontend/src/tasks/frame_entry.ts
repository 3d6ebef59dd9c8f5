// The script of the task frame's own document (built inline into
// TASK_FRAME_URL): it waits for the page's start message and its port, then
// hosts the task; the script's text runs as an inline script element.
import { FRAME_START, type FrameStart, type Port } from "./frame_protocol";
import { host_task } from "./frame_host";

function on_start(event: MessageEvent) {
  const start = event.data as FrameStart | null;
  if (event.source !== window.parent || start?.type !== FRAME_START || !event.ports[0]) return;
  window.removeEventListener("message", on_start);
  window.addEventListener("error", (error) => console.error("Task script error:", error.message));
  const run_script = (code: string) => {
    const element = document.createElement("script");
    element.textContent = code;
    (document.body ?? document.documentElement).appendChild(element);
  };
  host_task(start, event.ports[0] as unknown as Port, run_script, window as { task_function_main?: unknown });
}

window.addEventListener("message", on_start);
