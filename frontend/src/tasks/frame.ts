// The hidden frame a task's script runs in. It is sandboxed with scripts
// allowed and without the page's origin, so the script reaches neither the
// page nor the window shell's bridge: the frame's own document
// (TASK_FRAME_URL) hosts the task, and the page answers the few requests of
// the frame's port (see frame_protocol.ts).
import { TASK_FRAME_URL, type FrameOutcome, type FramePage, type FrameStart, type Port } from "./frame_protocol";
import { error_text, type TaskFrame } from "./runner";

/** How long a frame may take to report that its host runs. */
const START_LIMIT_MS = 10_000;

/**
 * Answers the requests of one frame's port until its end message, and answers
 * that end. A frame whose host never reports within `start_limit_ms` ends as
 * one without `main`.
 */
export function serve_task_frame(port: Port, page: FramePage, start_limit_ms = START_LIMIT_MS): Promise<FrameOutcome> {
  return new Promise((resolve) => {
    let started = false;
    const timer = setTimeout(() => done({ result: undefined, counter: undefined, no_main: true }), start_limit_ms);
    const done = (outcome: FrameOutcome) => {
      clearTimeout(timer);
      port.onmessage = null;
      port.close();
      resolve(outcome);
    };
    const answer = (id: number, work: () => Promise<unknown>) => {
      work().then(
        (ok) => port.postMessage({ id, ok }),
        (failure) => port.postMessage({ id, err: error_text(failure) }),
      );
    };
    port.onmessage = (event) => {
      const message = event.data as { [key: string]: unknown } | null;
      if (!message || typeof message !== "object") return;
      if (!started) {
        started = true;
        clearTimeout(timer);
      }
      const id = message.id as number;
      switch (message.type) {
        case "invoke":
          if (typeof message.command !== "string") return answer(id, () => Promise.reject("Invalid command"));
          return answer(id, () => page.invoke(message.command as string, message.params));
        case "read_path":
          if (typeof message.path !== "string") return answer(id, () => Promise.reject("Invalid path"));
          return answer(id, () => page.read_path(message.path as string));
        case "progress":
          page.progress(message.value, message.message, message.counter);
          return answer(id, async () => null);
        case "end":
          return done({
            result: message.result,
            counter: message.counter,
            failure: typeof message.failure === "string" ? message.failure : undefined,
            no_main: message.no_main === true,
          });
        default:
          return undefined;
      }
    };
  });
}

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
    run(start: FrameStart, page: FramePage) {
      return new Promise((resolve) => {
        frame = doc.createElement("iframe");
        frame.title = "function-worker-page";
        frame.setAttribute("sandbox", "allow-scripts");
        frame.setAttribute("aria-hidden", "true");
        frame.style.display = "none";
        frame.addEventListener(
          "load",
          () => {
            const target = frame?.contentWindow;
            if (!target) return resolve({ result: undefined, counter: undefined, no_main: true });
            const channel = new MessageChannel();
            try {
              // The frame has no origin of its own to name; only it holds the port.
              target.postMessage(start, "*", [channel.port2]);
            } catch (failure) {
              channel.port1.close();
              return resolve({ result: undefined, counter: undefined, failure: String(failure) });
            }
            serve_task_frame(channel.port1 as unknown as Port, page).then(resolve);
          },
          { once: true },
        );
        frame.src = TASK_FRAME_URL;
        container.appendChild(frame);
      });
    },
  };
}
