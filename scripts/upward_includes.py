#!/usr/bin/env python3
"""Lists every include between src/ folders that points up the layers.

The layers, from the bottom (DEVELOPERS.md, Layout): thelib, app, config,
functions, commands, shell, main. A file may include its own folder and those
below it. Prints one line per upward include, "file:line: from -> to", and
exits 1 when there are more than the allowed exceptions (named below, each
explained in DEVELOPERS.md).

    scripts/upward_includes.py [--all]   # --all: the exceptions too
"""
import pathlib
import re
import sys

LAYERS = ["thelib", "app", "config", "functions", "commands", "shell", "main"]
EXCEPTIONS = {("src/app/resource.cpp", "config/init.hpp")}  # (file, included header)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/([^"]+)"')


def upward_includes(src):
    rank = {name: i for i, name in enumerate(LAYERS)}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".inc", ".h") or not path.is_file():
            continue
        here = path.relative_to(src).parts[0]
        if here not in rank:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if m and m.group(1) in rank and rank[m.group(1)] > rank[here]:
                name = path.relative_to(src.parent).as_posix()
                yield name, number, here, f"{m.group(1)}/{m.group(2)}"


def main():
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    everything = "--all" in sys.argv[1:]
    unexpected = 0
    for name, number, here, target in upward_includes(src):
        allowed = (name, target) in EXCEPTIONS
        unexpected += not allowed
        if everything or not allowed:
            print(f"{name}:{number}: {here} -> {target}{' (the named exception)' if allowed else ''}")
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
