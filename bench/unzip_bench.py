#!/usr/bin/python3
"""ZIP unpacking throughput: "zip.unzip_file" (through qm-invoke) beside
`7zz x` (and `unzip -q` where it knows the method) on the same archives, in
one run.

The archives hold a real source tree (Debian's golang-1.19-src, about 8000
files and 120 MB), one per method: stored, deflate, Deflate64, bzip2 and LZMA
written by 7zz, zstd (which 7zz reads but does not write) by this script
through libzstd. Each tool unpacks each archive into a fresh folder on the same
file system, `runs` times, the tools' order turning at every run; printed are
the medians of wall time and of user+sys CPU time, the largest peak resident
size (user+sys and peak through GNU time), our wall and CPU time as a multiple of each peer's, and the load average
before and after the method's runs. Every tool's output is compared byte for
byte with ours and ours with the tree itself.

    bench/unzip_bench.py [runs] [source tree] [method ...]   (build/qm-invoke must exist)
"""
import ctypes
import ctypes.util
import filecmp
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "integration"))
import zipmaker  # noqa: E402

QM_INVOKE = pathlib.Path(os.environ.get("QM_BUILD_DIR", ROOT / "build")) / "qm-invoke"
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
TREE = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "/usr/share/go-1.19/src")


def ours_command(archive, out, home):
    params = json.dumps({"input_file": str(archive), "output_dir": str(out)})
    line = json.dumps({"file_function_command_invoke": {"command": "zip.unzip_file", "params": params}})
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home))
    return [str(QM_INVOKE), "--keep-path"], line + "\n", env


PEERS = {
    "quillmarsh": ours_command,
    "unzip -q": lambda a, o, h: (["unzip", "-q", str(a), "-d", str(o)], None, None),
    "7zz x": lambda a, o, h: (["7zz", "x", "-y", "-bso0", "-bsp0", str(a), f"-o{o}"], None, None),
}
# method: how 7zz writes it (None: written here with libzstd), and the peers that read it.
METHODS = {
    "stored": ("Copy", ["7zz x", "unzip -q"]),
    "deflate": ("Deflate", ["7zz x", "unzip -q"]),
    "deflate64": ("Deflate64", ["7zz x"]),
    "bzip2": ("BZip2", ["7zz x"]),
    "lzma": ("LZMA", ["7zz x"]),
    "zstd": (None, ["7zz x"]),
}


def run_tool(tool, archive, out, home):
    """Wall seconds, user+sys seconds and peak resident MiB of one run (the
    last two through GNU time, whose fresh child does not inherit our size)."""
    command, stdin, env = PEERS[tool](archive, out, home)
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", *command], input=stdin, capture_output=True, text=True,
                          env=env)
    wall = time.perf_counter() - start
    if done.returncode or (stdin and '"ok"' not in done.stdout):
        raise SystemExit(f"{tool} failed: {done.stdout} {done.stderr}")
    user, system, peak = done.stderr.split()[-3:]
    return wall, float(user) + float(system), int(peak) / 1024


def zstd_archive(tree, archive):
    """The tree as 7zz lists it (folders, then files, by path), each file a zstd frame at level 3."""
    lib = ctypes.CDLL(ctypes.util.find_library("zstd"))
    lib.ZSTD_compressBound.restype = ctypes.c_size_t
    lib.ZSTD_compress.restype = ctypes.c_size_t
    lib.ZSTD_compress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int]
    lib.ZSTD_isError.argtypes = [ctypes.c_size_t]
    entries = []
    for path in sorted(tree.rglob("*")):
        name = path.relative_to(tree).as_posix()
        if path.is_dir() and not path.is_symlink():
            entries.append(zipmaker.Entry((name + "/").encode()))
        elif path.is_file() and not path.is_symlink():
            data = path.read_bytes()
            buf = ctypes.create_string_buffer(lib.ZSTD_compressBound(len(data)))
            n = lib.ZSTD_compress(buf, len(buf), data, len(data), 3)
            assert not lib.ZSTD_isError(n)
            entries.append(zipmaker.Entry(name.encode(), data, payload=buf.raw[:n], method=93))
    archive.write_bytes(zipmaker.build(entries))


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.funny_files:
        return False
    if filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)[1:] != ([], []):
        return False
    return all(same_tree(os.path.join(a, d), os.path.join(b, d)) for d in cmp.common_dirs)


def load():
    return "/".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    chosen = sys.argv[3:] or list(METHODS)
    work = pathlib.Path(tempfile.mkdtemp(prefix="qm-unzip-bench-"))
    tree = TREE
    try:
        size = sum(p.stat().st_size for p in tree.rglob("*") if p.is_file())
        count = sum(1 for p in tree.rglob("*") if p.is_file())
        print(f"tree {TREE}: {count} files, {size / 1e6:.1f} MB; {RUNS} runs, tools alternating, medians; "
              f"{os.cpu_count()} cores")
        print(f"{'method':9s} {'tool':10s} {'wall s':>7s} {'cpu s':>7s} {'peak MiB':>8s}  {'wall x':>6s} {'cpu x':>6s}  load before/after")
        for label in chosen:
            method, peers = METHODS[label]
            archive = work / f"{label}.zip"
            if method:
                subprocess.run(["7zz", "a", "-tzip", f"-mm={method}", "-bso0", "-bsp0", str(archive), "."], cwd=tree, check=True)
            else:
                zstd_archive(tree, archive)
            tools = ["quillmarsh", *peers]
            walls = {t: [] for t in tools}
            cpus = {t: [] for t in tools}
            peaks = {t: 0.0 for t in tools}
            before = load()
            for run in range(RUNS):
                order = tools if run % 2 == 0 else tools[::-1]
                for tool in order:
                    out = work / f"out-{tool.split()[0]}"
                    shutil.rmtree(out, ignore_errors=True)
                    subprocess.run(["sync"])
                    wall, cpu, peak = run_tool(tool, archive, out, work)
                    walls[tool].append(wall)
                    cpus[tool].append(cpu)
                    peaks[tool] = max(peaks[tool], peak)
            after = load()
            if not same_tree(work / "out-quillmarsh", tree):
                raise SystemExit(f"{label}: our output differs from the tree")
            for tool in peers:
                if not same_tree(work / "out-quillmarsh", work / f"out-{tool.split()[0]}"):
                    raise SystemExit(f"{label}: output differs from {tool}")
            wall = {t: statistics.median(v) for t, v in walls.items()}
            cpu = {t: statistics.median(v) for t, v in cpus.items()}
            print(f"{label} (archive {archive.stat().st_size / 1e6:.1f} MB, outputs identical)")
            for tool in tools:
                ratio = "" if tool == "quillmarsh" else f"  {wall['quillmarsh'] / wall[tool]:6.2f} {cpu['quillmarsh'] / cpu[tool]:6.2f}"
                print(f"{'':9s} {tool:10s} {wall[tool]:7.3f} {cpu[tool]:7.3f} {peaks[tool]:8.1f}{ratio:15s}  {before} / {after}")
            sys.stdout.flush()
            archive.unlink()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
