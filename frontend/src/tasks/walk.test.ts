import { describe, expect, it } from "vitest";
import { LOOPING_LINK_MESSAGE, make_walk_path } from "./walk";
import type { FunctionTask, PathReadInfo } from "./types";

// A small file tree: folders list their entries, links point at other nodes
// and are followed when read, as "path.read" follows them.
type Node = { dir: string[] } | { file: true } | { link: string };

function fake_tree(nodes: { [path: string]: Node }) {
  // Component by component, each link replaced by its target, as the system does.
  const resolve = (path: string, hops = 0): Node | undefined => {
    let at = "";
    for (const name of path.split("/").filter(Boolean)) {
      at = `${at}/${name}`;
      const node = nodes[at];
      if (node && "link" in node) {
        if (++hops > 40) return undefined;
        const rest = path.slice(at.length);
        return resolve(node.link + rest, hops);
      }
      if (!node) return undefined;
    }
    return nodes[at];
  };
  // A folder's identity is its node, whichever link led to it.
  const ids = new Map<Node, string>();
  const id_of = (node: Node) => ids.get(node) ?? (ids.set(node, `1:${ids.size + 1}`), ids.get(node)!);
  const reads: string[] = [];
  const read_path = async (path: string): Promise<PathReadInfo> => {
    reads.push(path);
    if (path.includes("unreadable")) throw "Permission denied (os error 13)";
    const node = resolve(path);
    if (!node) return { is_exists: false, is_dir: false, is_file: false };
    if ("dir" in node) {
      const sub_paths = node.dir.map((name) => `${path}/${name}`);
      return { is_exists: true, is_dir: true, is_file: false, dir_id: id_of(node), sub_paths };
    }
    return { is_exists: true, is_dir: false, is_file: true };
  };
  return { read_path, reads };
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

  it("enters folder links and records a link back into the walk as ignored", async () => {
    const { task, walk_path, processed, process } = setup({
      "/top": { dir: ["x.txt", "inner", "other"] },
      "/top/x.txt": { file: true },
      "/top/inner": { dir: ["back", "y.txt", "self"] },
      "/top/inner/back": { link: "/top" },
      "/top/inner/self": { link: "/top/inner" },
      "/top/inner/y.txt": { file: true },
      "/top/other": { link: "/elsewhere" },
      "/elsewhere": { dir: ["z.txt", "up"] },
      "/elsewhere/z.txt": { file: true },
      // Leads to a folder the walk has left, not one it is inside: entered.
      "/elsewhere/up": { link: "/top/inner" },
    });
    await walk_path("t1", ["/top"], -1, process);
    expect(processed).toEqual([
      "/top/x.txt",
      "/top/inner/y.txt",
      "/top/other/z.txt",
      "/top/other/up/y.txt",
    ]);
    const ignored = (task.result.path_results ?? []).map((r) => [r.status, r.src_path, r.message]);
    expect(ignored).toEqual([
      ["ignored", "/top/inner/back", LOOPING_LINK_MESSAGE],
      ["ignored", "/top/inner/self", LOOPING_LINK_MESSAGE],
      ["ignored", "/top/other/up/back", LOOPING_LINK_MESSAGE],
      ["ignored", "/top/other/up/self", LOOPING_LINK_MESSAGE],
    ]);
    expect(task.result.counter!.path_not_exist).toBe(0);
  });

  it("a selected link to a folder is entered", async () => {
    const { walk_path, processed, process } = setup({ ...TREE, "/shortcut": { link: "/d/sub" } });
    await walk_path("t1", ["/shortcut"], -1, process);
    expect(processed).toEqual(["/shortcut/b.txt"]);
  });

  it("a selected folder that links to itself ends after one round", async () => {
    const { task, walk_path, processed, process } = setup({ "/loop": { dir: ["me", "a.txt"] }, "/loop/me": { link: "/loop" }, "/loop/a.txt": { file: true } });
    await walk_path("t1", ["/loop", "/loop/me"], -1, process);
    expect(processed).toEqual(["/loop/a.txt", "/loop/me/a.txt"]);
    expect(task.result.path_results!.map((r) => r.src_path)).toEqual(["/loop/me", "/loop/me/me"]);
  });
});
