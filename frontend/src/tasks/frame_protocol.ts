// The messages between the page and a task's frame. The frame is sandboxed
// without the page's origin: the page hands it one start message with a port
// of its own, and everything after that goes through the port. The frame asks
// for exactly three things (a command of its task, a listing for its walk, a
// progress report) and ends with one end message; nothing else of the bridge
// is reachable from it.
import type { FlatTranslations } from "../lib/i18n";
import type { TaskAction, TaskResult, WalkProgress } from "./types";

export type { FlatTranslations };

export const TASK_FRAME_URL = "/task-frame.html";
export const FRAME_START = "quillmarsh-task-start";

/** The page -> frame start message: the script and the task's data, no functions. */
export interface FrameStart {
  type: typeof FRAME_START;
  script: string;
  action: TaskAction;
  task_id: string;
  counter: { walk: WalkProgress };
  result: TaskResult;
  matches: unknown;
  language: string;
  translations: FlatTranslations | null;
}

/** Frame -> page requests; each is answered once on the port with {id, ok} or {id, err}. */
export type FrameRequest =
  | { type: "invoke"; id: number; command: string; params?: unknown }
  | { type: "read_path"; id: number; path: string }
  | { type: "progress"; id: number; value: unknown; message: unknown; counter: unknown };

export interface FrameAnswer {
  id: number;
  ok?: unknown;
  err?: string;
}

/** Frame -> page, first: the start message arrived and the host runs. */
export interface FrameStarted {
  type: "started";
}

/** Frame -> page, last: how `main` settled, with the script's result and counters. */
export interface FrameEnd {
  type: "end";
  result: unknown;
  counter: unknown;
  /** The text form of a rejection of `main`. */
  failure?: string;
  /** `main` never appeared. */
  no_main?: boolean;
}

/** The end as the runner reads it. */
export type FrameOutcome = Omit<FrameEnd, "type">;

/** What the page does for one task's frame. */
export interface FramePage {
  /** A command of the task: the gate for a file task, "action_call" for a tool task. */
  invoke(command: string, params: unknown): Promise<unknown>;
  /** "path.read" of one path with its entries, through the gate, for the walk. */
  read_path(path: string): Promise<unknown>;
  progress(value: unknown, message: unknown, counter: unknown): void;
}

/** A message port as both sides use it (the browser's and node's). */
export interface Port {
  postMessage(message: unknown): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  close(): void;
}
