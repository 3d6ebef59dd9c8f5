import { afterEach, describe, expect, it, vi } from "vitest";
import { install_fake_shell, settle } from "../test/fake_shell";
import { call_action, call_config, invoke_file_function_command, link_with_referrer, log_error, set_config_items } from "./bridge";

afterEach(() => vi.restoreAllMocks());

describe("the three front-end commands", () => {
  it("sends parameters as JSON text, \"{}\" for none, and parses the answer", async () => {
    const shell = install_fake_shell({ "path.x": () => ({ content: 7, error: null }) });
    expect(await call_action("path.x", {})).toEqual({ content: 7, error: null });
    await call_action("path.x");
    await invoke_file_function_command("file.read");
    await call_config("ui", "get_all", null);
    await set_config_items("ui", { lang: "zh" });
    expect(shell.calls.map((c) => c.args)).toEqual([
      { action: "path.x", params: "{}" },
      { action: "path.x" },
      { command: "file.read", params: "{}" },
      { scope: "ui", action: "get_all", params: "{}" },
      { scope: "ui", action: "set", params: '{"lang":"zh"}' },
    ]);
  });

  it("call_action rejects with the plain error text and reports nothing", async () => {
    const shell = install_fake_shell({
      "path.x": () => {
        throw "No such file or directory (os error 2)";
      },
    });
    await expect(call_action("path.x", {})).rejects.toBe("No such file or directory (os error 2)");
    await settle();
    expect(shell.names()).toEqual(["path.x"]);
  });

  it("a failed script command is written to the log with its arguments", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = install_fake_shell({
      file_function_command_invoke: () => {
        throw "Not found";
      },
    });
    await expect(invoke_file_function_command("file.read", { path: "/a" })).rejects.toBe("Not found");
    await settle();
    const report = shell.calls.find((c) => c.name === "log.error");
    expect(report?.params.msg).toBe(
      '[FRONTEND] "Not found. Args: {\\"command\\":\\"file.read\\",\\"params\\":\\"{\\\\\\"path\\\\\\":\\\\\\"/a\\\\\\"}\\"}"',
    );
    expect(report?.params.msg.startsWith('[FRONTEND] "')).toBe(true);
  });

  it.each([
    ["call_config answers the document", () => call_config("ui", "get_all"), { answer: { lang: "zh" } }],
    ["call_config fails with the call", () => call_config("ui", "set", { a: 1 }), { failure: "poisoned" }],
    ["set_config_items answers once stored", () => set_config_items("file_function", { a: 1 }), { answer: undefined }],
    ["set_config_items fails with the call", () => set_config_items("ui", { a: 1 }), { failure: "poisoned" }],
  ])("%s and leaves reporting to the caller", async (_name, call: () => Promise<unknown>, outcome) => {
    const console_error = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = install_fake_shell({
      "ui.get_all": () => ({ lang: "zh" }),
      "ui.set": () => {
        throw "poisoned";
      },
    });
    expect(await call().then((answer) => ({ answer }), (failure) => ({ failure }))).toStrictEqual(outcome);
    await settle();
    expect(shell.calls).toHaveLength(1);
    expect(console_error).not.toHaveBeenCalled();
  });

  it("log_error writes objects as JSON after the marker and swallows its own failure", async () => {
    const console_error = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = install_fake_shell({
      "log.error": () => {
        throw "down";
      },
    });
    await log_error({ "get_config_all error": "x" });
    expect(shell.calls[0].params).toEqual({ msg: '[FRONTEND] {"get_config_all error":"x"}' });
    expect(console_error).toHaveBeenCalledWith("Failed to call log error:", "down");
  });
});

describe("link_with_referrer", () => {
  it.each([
    ["mailto:a@b.c?subject=Hi", "mailto:a@b.c?subject=Hi"],
    ["https://quillmarsh.app/en", "https://quillmarsh.app/en?referrer=app"],
    ["https://quillmarsh.app/en?x=1", "https://quillmarsh.app/en?x=1&referrer=app"],
    ["https://example.org/p?q=1", "https://example.org/p?q=1&referrer=https://quillmarsh.app/?app"],
    ["https://quillmarsh.app.example.org/", "https://quillmarsh.app.example.org/?referrer=https://quillmarsh.app/?app"],
  ])("%s", (url, expected) => {
    expect(link_with_referrer(url)).toBe(expected);
  });
});
