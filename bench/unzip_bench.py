#!/usr/bin/python3
"""ZIP unpacking throughput: "zip.unzip_file" (through qm-invoke) beside
`unzip -q` and `7zz x` on the same archives, in one run.

The archives hold a real source tree (Debian's golang-1.19-src, about 8000
files and 120 MB) written by 7zz with deflate, bzip2 and LZMA. Each tool
unpacks each archive into a fresh folder on the same file system, `runs`
times in turn; the medians are printed with the ratio of our throughput to
each peer's. Every tool's output is compared byte for byte with ours.

    bench/unzip_bench.py [runs] [source tree]      (build/qm-invoke must exist)
"""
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
QM_INVOKE = pathlib.Path(os.environ.get("QM_BUILD_DIR", ROOT / "build")) / "qm-invoke"
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
TREE = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "/usr/share/go-1.19/src")


def ours(archive, out, home):
    params = json.dumps({"input_file": str(archive), "output_dir": str(out)})
    line = json.dumps({"file_function_command_invoke": {"command": "zip.unzip_file", "params": params}})
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home))
    done = subprocess.run([str(QM_INVOKE), "--keep-path"], input=line + "\n", capture_output=True, text=True, env=env)
    if '"ok"' not in done.stdout:
        raise SystemExit(f"qm-invoke failed: {done.stdout} {done.stderr}")


PEERS = {
    "quillmarsh": ours,
    "unzip -q": lambda a, o, h: subprocess.run(["unzip", "-q", str(a), "-d", str(o)], check=True),
    "7zz x": lambda a, o, h: subprocess.run(["7zz", "x", "-y", "-bso0", "-bsp0", str(a), f"-o{o}"], check=True),
}
METHODS = {"deflate": ["Deflate", "unzip -q", "7zz x"], "bzip2": ["BZip2", "7zz x"], "lzma": ["LZMA", "7zz x"]}


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.funny_files:
        return False
    if filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)[1:] != ([], []):
        return False
    return all(same_tree(os.path.join(a, d), os.path.join(b, d)) for d in cmp.common_dirs)


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="qm-unzip-bench-"))
    try:
        size = sum(p.stat().st_size for p in TREE.rglob("*") if p.is_file() and not p.is_symlink())
        count = sum(1 for p in TREE.rglob("*") if p.is_file())
        print(f"tree {TREE}: {count} files, {size / 1e6:.1f} MB; {RUNS} runs, medians")
        for label, (method, *peers) in METHODS.items():
            archive = work / f"{label}.zip"
            subprocess.run(["7zz", "a", "-tzip", f"-mm={method}", "-bso0", "-bsp0", str(archive), "."], cwd=TREE, check=True)
            tools = ["quillmarsh", *peers]
            times = {t: [] for t in tools}
            for run in range(RUNS):
                for tool in tools:
                    out = work / f"out-{tool.split()[0]}"
                    shutil.rmtree(out, ignore_errors=True)
                    subprocess.run(["sync"])
                    start = time.perf_counter()
                    PEERS[tool](archive, out, work)
                    times[tool].append(time.perf_counter() - start)
            for tool in peers:
                if not same_tree(work / "out-quillmarsh", work / f"out-{tool.split()[0]}"):
                    raise SystemExit(f"{label}: output differs from {tool}")
            med = {t: statistics.median(v) for t, v in times.items()}
            print(f"{label}: archive {archive.stat().st_size / 1e6:.1f} MB")
            for tool in tools:
                ratio = "" if tool == "quillmarsh" else f"  ours/theirs throughput {med[tool] / med['quillmarsh']:.2f}"
                print(f"  {tool:12s} {med[tool]:.3f} s  {size / med[tool] / 1e6:7.1f} MB/s{ratio}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
