import { describe, expect, it } from "vitest";
import { read_page, update_page } from "../state/page_store";
import { install_fake_shell } from "../test/fake_shell";
import { dialog_paths, open_file_dialog_for_task_source } from "./selection";

describe("choosing paths with the open dialog", () => {
  it.each([
    ["a cancelled dialog leaves the selection", null, {}, ["/a"]],
    ["a path already selected stays once", ["/a", "/b"], {}, ["/a", "/b"]],
    ["appending keeps the old selection first", "/c", { isAppend: true, isMultiple: false }, ["/a", "/c"]],
    ["objects with a path member count", [{ path: "/d" }, { name: "x" }], {}, ["/a", "/d"]],
  ])("%s", async (_what, answer, options, expected) => {
    const shell = install_fake_shell({ "plugin:dialog|open": () => answer });
    update_page("home", (home) => ({ ...home, selected: ["/a"] }));
    await open_file_dialog_for_task_source(options);
    expect(read_page("home").selected).toEqual(expected);
    expect(shell.calls[0].args).toEqual({
      multiple: (options as { isMultiple?: boolean }).isMultiple ?? true,
      directory: false,
    });
  });

  it("reads a single answer as one item", () => {
    expect(dialog_paths("/x")).toEqual(["/x"]);
  });
});
