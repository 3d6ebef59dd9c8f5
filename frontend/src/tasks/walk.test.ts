import { describe, expect, it } from "vitest";
import { make_walk_path } from "./walk";
import type { FunctionTask, PathReadInfo } from "./types";

// A small file tree: folders list their entries, links point at other nodes
// and are followed when read, as "path.read" follows them.
type Node = { dir: string[] } | { file: true } | { link: string };

function fake_tree(nodes: { [path: string]: Node }) {
  const resolve = (path: string, hops = 0): Node | undefined => {
    if (hops > 40) return undefined;
    const node = nodes[path];
    if (node) return "link" in node ? resolve(node.link, hops + 1) : node;
    // A path under a linked folder: the same name under the link's target.
    const cut = path.lastIndexOf("/");
    const parent = nodes[path.slice(0, cut)];
    return parent && "link" in parent ? resolve(parent.link + path.slice(cut), hops + 1) : undefined;
  };
  const reads: string[] = [];
  const read_path = async (path: string): Promise<PathReadInfo> => {
    reads.push(path);
    if (path.includes("unreadable")) throw "Permission denied (os error 13)";
    const node = resolve(path);
    if (!node) return { is_exists: false, is_dir: false, is_file: false };
    if ("dir" in node) return { is_exists: true, is_dir: true, is_file: false, sub_paths: node.dir.map((name) => `${path}/${name}`) };
    return { is_exists: true, is_dir: false, is_file: true };
  };
  const is_linked_folder = async (path: string) => "link" in (nodes[path] ?? {});
  return { read_path, is_linked_folder, reads };
}

function new_task(): FunctionTask {
  return {
    task_id: "t1",
    counter: { walk: { path_index: 0, path_total: 0 } },
    result: {
      status: "ok",
      message: "",
      output: null,
      path_results: [],
      counter: { path_not_exist: 0, dir: 0, file: 0, dir_ok: 0, file_ok: 0, dir_error: 0, file_error: 0, file_ignored: 0 },
    },
  } as unknown as FunctionTask;
}

function setup(nodes: { [path: string]: Node }) {
  const task = new_task();
  const tree = fake_tree(nodes);
  const walk_path = make_walk_path({ find_task: (id) => (id === "t1" ? task : undefined), ...tree });
  const processed: unknown[] = [];
  const process = async (path: unknown) => {
    processed.push(path);
  };
  return { task, walk_path, processed, process, reads: tree.reads };
}

const TREE: { [path: string]: Node } = {
  "/d": { dir: ["a.txt", "sub"] },
  "/d/a.txt": { file: true },
  "/d/sub": { dir: ["b.txt"] },
  "/d/sub/b.txt": { file: true },
  "/f.png": { file: true },
};

describe("walk_path", () => {
  it("refuses a walk without task id, paths or process", async () => {
    const { walk_path, process } = setup(TREE);
    await expect(walk_path("", ["/d"], -1, process)).rejects.toThrow("Missing task id for walk_path");
    await expect(walk_path("t1", [], -1, process)).rejects.toThrow("Missing input paths for walk_path");
    await expect(walk_path("t1", ["/d"], -1, "no" as never)).rejects.toThrow("Missing process function for walk_path");
  });

  it("depth 0 hands the whole list to process once", async () => {
    const { walk_path, processed, process, reads } = setup(TREE);
    await walk_path("t1", ["/d", "/f.png"], 0, process);
    expect(processed).toEqual([["/d", "/f.png"]]);
    expect(reads).toEqual([]);
  });

  it("depth 1 processes each path in order and counts the walk once", async () => {
    const { task, walk_path, processed, process } = setup(TREE);
    await walk_path("t1", ["/d", "/f.png", "/gone"], 1, process);
    expect(processed).toEqual(["/d", "/f.png", "/gone"]);
    expect(task.counter.walk).toEqual({ path_index: 1, path_total: 3 });
  });

  it("depth 2 processes input files and files directly inside input folders", async () => {
    const { task, walk_path, processed, process } = setup(TREE);
    await walk_path("t1", ["/d"], 2, process);
    expect(processed).toEqual(["/d/a.txt"]);
    expect(task.counter.walk).toEqual({ path_index: 4, path_total: 4 });
  });

  it.each([undefined, -1, -7])("depth %s walks without limit", async (depth) => {
    const { walk_path, processed, process } = setup(TREE);
    await walk_path("t1", ["/d", "/f.png"], depth, process);
    expect(processed).toEqual(["/d/a.txt", "/d/sub/b.txt", "/f.png"]);
  });

  it("records a missing path as ignored without calling process", async () => {
    const { task, walk_path, processed, process } = setup(TREE);
    await walk_path("t1", ["/gone"], -1, process);
    expect(processed).toEqual([]);
    expect(task.result.counter!.path_not_exist).toBe(1);
    expect(task.result.path_results).toEqual([
      { status: "ignored", src_path: "/gone", dest_paths: [], output: null, message: "Path does not exist" },
    ]);
  });

  it("a failing process ends only its input path, which is recorded as an error", async () => {
    const { task, walk_path } = setup(TREE);
    const seen: string[] = [];
    await walk_path("t1", ["/d", "/f.png"], -1, async (path: string) => {
      seen.push(path);
      if (path === "/d/sub/b.txt") throw new Error("disk full");
    });
    expect(seen).toEqual(["/d/a.txt", "/d/sub/b.txt", "/f.png"]);
    expect(task.result.counter!.file_error).toBe(1);
    expect(task.result.path_results).toEqual([
      { status: "error", src_path: "/d", dest_paths: [], output: null, message: "disk full" },
    ]);
  });

  it("a folder that cannot be listed is an error of its input path, in its text form", async () => {
    const { task, walk_path, processed, process } = setup({ "/unreadable": { dir: [] }, ...TREE });
    await walk_path("t1", ["/unreadable", "/f.png"], -1, process);
    expect(processed).toEqual(["/f.png"]);
    expect(task.result.path_results![0].message).toBe("Permission denied (os error 13)");
  });

  it("never loops through a link to an ancestor folder", async () => {
    const { walk_path, processed, process, reads } = setup({
      "/top": { dir: ["x.txt", "inner"] },
      "/top/x.txt": { file: true },
      "/top/inner": { dir: ["back", "y.txt"] },
      "/top/inner/back": { link: "/top" },
      "/top/inner/y.txt": { file: true },
    });
    await walk_path("t1", ["/top"], -1, process);
    expect(processed).toEqual(["/top/x.txt", "/top/inner/y.txt"]);
    expect(reads.length).toBeLessThan(10);
  });

  it("a selected link to a folder is entered", async () => {
    const { walk_path, processed, process } = setup({ ...TREE, "/shortcut": { link: "/d/sub" } });
    await walk_path("t1", ["/shortcut"], -1, process);
    expect(processed).toEqual(["/shortcut/b.txt"]);
  });
});
