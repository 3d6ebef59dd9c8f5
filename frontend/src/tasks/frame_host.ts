// The host of one task inside its frame: it runs the script it was handed,
// gives `main` the task object, and turns the task's methods into requests to
// the page over the frame's port. The walk runs here, beside the script's
// `process`; only its listings come from the page.
import type { FlatTranslations, FrameAnswer, FrameEnd, FrameRequest, FrameStart, FrameStarted, Port } from "./frame_protocol";
import { make_task_walk } from "./runner";
import type { ScriptTask, TaskMethods } from "./types";

const MAIN_RETRIES = 20;
const MAIN_RETRY_MS = 50;

type RequestFields = FrameRequest extends infer R ? (R extends FrameRequest ? Omit<R, "id"> : never) : never;

/** The page's `translate(key, args, false)` over the flat keys it handed over. */
export function translate_flat(table: FlatTranslations | null, key: unknown, args: unknown[]): string {
  if (!table || typeof key !== "string" || !key) return "";
  const found = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : key;
  if (typeof found !== "string") return "";
  let text = found;
  args.forEach((arg, i) => {
    text = text.split(`{${i}}`).join(String(arg));
  });
  return text;
}

/** A copy the port can carry: structured data as it is, else its JSON form. */
function plain(value: unknown): unknown {
  try {
    return structuredClone(value);
  } catch {
    try {
      return JSON.parse(JSON.stringify(value) ?? "null");
    } catch {
      return null;
    }
  }
}

/**
 * Runs the task of `start` in this global: `run_script` evaluates the script
 * text, after which the global's `task_function_main` is looked for.
 */
export function host_task(
  start: FrameStart,
  port: Port,
  run_script: (code: string) => void,
  global: { task_function_main?: unknown },
): void {
  let next_id = 0;
  const waiting = new Map<number, { resolve: (value: unknown) => void; reject: (failure: unknown) => void }>();
  port.onmessage = (event) => {
    const answer = event.data as Partial<FrameAnswer> | null;
    const entry = typeof answer?.id === "number" ? waiting.get(answer.id) : undefined;
    if (!entry || !answer) return;
    waiting.delete(answer.id as number);
    if ("err" in answer) entry.reject(answer.err);
    else entry.resolve(answer.ok);
  };
  const request = (fields: RequestFields): Promise<any> =>
    new Promise((resolve, reject) => {
      const id = ++next_id;
      waiting.set(id, { resolve, reject });
      try {
        port.postMessage({ ...fields, id });
      } catch (failure) {
        waiting.delete(id);
        reject(String(failure));
      }
    });

  // The script works on these objects; the page gets copies with each report and at the end.
  const { result, counter, task_id } = start;
  const task: ScriptTask = { task_id, methods: undefined as unknown as TaskMethods, counter, result, matches: start.matches };
  const methods: TaskMethods = {
    invoke: (command, params) => request({ type: "invoke", command, params }),
    get_language: () => start.language,
    translate: (key, args = []) => translate_flat(start.translations, key, Array.isArray(args) ? args : []),
    progress: async (value, message) => {
      await request({ type: "progress", value, message, counter: plain(counter) });
    },
    walk_path: make_task_walk(
      (id) => (id === task_id ? (task as never) : undefined),
      async (path) => (await request({ type: "read_path", path })) ?? {},
    ),
  };
  task.methods = methods;

  const finish = (ending: { failure?: string; no_main?: boolean }) => {
    port.postMessage({ type: "end", result: plain(result), counter: plain(counter), ...ending } satisfies FrameEnd);
  };
  port.postMessage({ type: "started" } satisfies FrameStarted);
  try {
    run_script(start.script);
  } catch (failure) {
    console.error("Task script error:", failure);
  }
  let tries = 0;
  const look = () => {
    const main = global.task_function_main;
    if (typeof main !== "function") {
      if (tries++ >= MAIN_RETRIES) return finish({ no_main: true });
      setTimeout(look, MAIN_RETRY_MS);
      return;
    }
    // A `main` that throws at once or answers a plain value still ends the task.
    Promise.resolve()
      .then(() => main({ action: start.action, task }))
      .then(
        () => finish({}),
        (failure) => {
          const text = String(failure);
          console.error(`${start.action?.name} failed: ${text}`);
          finish({ failure: text });
        },
      );
  };
  look();
}
