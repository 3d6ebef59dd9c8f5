// A recording stand-in for the window shell in unit tests.
import { reset_page_for_tests } from "../state/page_store";

export interface Call {
  command: string;
  args: { [key: string]: any };
  /** `action` of an action_call, else the command. */
  name: string;
  params?: any;
}

type Handler = (call: Call) => unknown;

export function install_fake_shell(handlers: { [name: string]: Handler } = {}) {
  const calls: Call[] = [];
  const g = globalThis as any;
  if (!g.window) g.window = g;
  reset_page_for_tests();
  g.window.__QUILLMARSH__ = {
    invoke: async (command: string, args: { [key: string]: any }) => {
      const name = command === "action_call" ? args.action : command === "config_call" ? `${args.scope}.${args.action}` : command;
      const call: Call = { command, args, name, params: args.params === undefined ? undefined : JSON.parse(args.params) };
      calls.push(call);
      const handler = handlers[name];
      if (!handler) return JSON.stringify({ content: null, error: null });
      const answer = await handler(call);
      return JSON.stringify(answer);
    },
  };
  return { calls, names: () => calls.map((c) => c.name) };
}

/** Lets pending promise callbacks run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
