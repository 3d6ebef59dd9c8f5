import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_startup_for_tests, start_catalogue_timers } from "../../lib/startup";
import { read_page } from "../../state/page_store";
import { install_fake_shell, settle } from "../../test/fake_shell";
import { reparse_selection, update_selected_paths } from "./selection_update";

beforeEach(() => {
  vi.useFakeTimers();
  reset_startup_for_tests();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a selection made before the functions are loaded", () => {
  it("is matched again once they are, and an empty selection asks for nothing", async () => {
    let loaded = false;
    const shell = install_fake_shell({
      "load.file.functions": () => {
        loaded = true;
        return "ok";
      },
      "path.parse_for_task": () => ({
        content: { paths: [], file_exts: ["png"], file_functions: loaded ? { names: ["file.copy"] } : {} },
      }),
    });
    await update_selected_paths("append", ["/a.png"]);
    expect(read_page("home").supportedFileFunctions).toEqual({});

    start_catalogue_timers(1000, () => void reparse_selection());
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(read_page("home").supportedFileFunctions).toEqual({ names: ["file.copy"] });
    expect(read_page("home").prepared.args["@from_format"]).toEqual(["png"]);

    await update_selected_paths("clear", []);
    const asked = shell.names().length;
    await reparse_selection();
    expect(shell.names()).toHaveLength(asked);
  });
});
