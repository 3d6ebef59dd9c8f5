#!/usr/bin/python3
"""Start-up time and memory of the real window, beside a bare WebKitGTK window.

The bare window (bench/bare_window.c, built here into build/bench/) is the
least a WebKitGTK program does to show a page: one 800 x 600 window loading a
tiny page from a custom scheme. Both programs are started the same way
(through WebKitWebDriver under Xvfb, as the end-to-end tests do), one after
the other, alternating, and under the same environment rules: where no GPU
render node exists, WEBKIT_DISABLE_DMABUF_RENDERER=1, as the program sets it
for itself; and one session bus for the whole run, as a desktop has. (Without
a bus address every D-Bus user in a program, GTK's accessibility bridge
included, starts a helper to find or start a bus on the X display, and a bus
started that way ends with the program that started it, so that cost fell on
one program or the other from run to run.) Measured per run:
- first contentful paint: from the process's start to the page's first
  contentful paint (the page's paint timing, wall-clock);
- memory: proportional set size (PSS) of the process and of its WebKit
  processes, once the page has been idle for a few seconds, and the anonymous
  part of it (the shared libraries' part moves with whatever else runs);
- for the program also: process start -> "main start" (libraries loaded, the log set up),
  process start -> the page's first settings request, process start -> the
  home page drawn (the page's "page-drawn" mark: the frame of index.html,
  which the first paint shows, replaced by the home page), and the files of
  the page fetched more than once in one start (the log's "Serving" lines).
The ratios are program / bare window of the medians. The saving of the
DMA-BUF rule is measured apart: the program with the rule overridden
(WEBKIT_DISABLE_DMABUF_RENDERER=0) against the program as it starts.

    bench/startup_window.py [runs] [--no-rule-saving]   (build/quillmarsh must exist; runs >= 7)
"""
import datetime
import glob
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import qm_window  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
IDLE_SECONDS = 4  # past the page's one-second start-up timer and its settling
DMABUF = "WEBKIT_DISABLE_DMABUF_RENDERER"


def build_bare_window():
    out_dir = os.path.join(qm_window.BUILD_DIR, "bench")
    os.makedirs(out_dir, exist_ok=True)
    source = os.path.join(HERE, "bare_window.c")
    binary = os.path.join(out_dir, "bare_window")
    if not os.path.exists(binary) or os.path.getmtime(binary) < os.path.getmtime(source):
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"],
                               check=True, capture_output=True, text=True).stdout.split()
        subprocess.run(["cc", "-O2", "-o", binary, source, *flags], check=True)
    return binary


def environment_rules():
    """The environment both programs start with: the program's DMA-BUF rule, applied alike."""
    if glob.glob("/dev/dri/renderD*") or DMABUF in os.environ:
        return {}
    return {DMABUF: "1"}


def process_start_epoch(pid):
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    return time.time() - uptime + start_ticks / TICKS


def pss_mib(pid, field="Pss:"):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def log_time(line):
    stamp, rest = line[:19], line[19:]
    frac = rest[1:].split(" ", 1)[0] if rest.startswith(".") else "0"
    return datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S").timestamp() + float("0." + frac)


def one_run(display, program, browser_name, env):
    win = qm_window.Window(display, env=env, program=program, browser_name=browser_name)
    try:
        pid = win.program_pid
        started = process_start_epoch(pid)
        paint = qm_window.wait_until(lambda: win.driver.execute_script(
            "const p = performance.getEntriesByName('first-contentful-paint')[0];"
            "return p ? performance.timeOrigin + p.startTime : null;"), 20)
        if not paint:
            raise RuntimeError(f"{program}: no first contentful paint")
        time.sleep(IDLE_SECONDS)
        processes = [pid, *qm_window.children_of(pid)]
        run = {"paint": paint / 1000 - started, "pss": sum(pss_mib(p) for p in processes),
               "anon": sum(pss_mib(p, "Pss_Anon:") for p in processes)}
        if browser_name == "Quillmarsh":
            # The page's own mark: the frame of index.html replaced by the home page.
            drawn = win.driver.execute_script(
                "const m = performance.getEntriesByName('page-drawn')[0];"
                "return m ? performance.timeOrigin + m.startTime : null;")
            if drawn:
                run["home"] = drawn / 1000 - started
                run["home_after_paint"] = run["home"] - run["paint"]
            run["fetches"] = {}
            for line in win.log_text().splitlines():
                if "main" not in run and line.endswith("INFO project: main start"):
                    run["main"] = log_time(line) - started
                if "call" not in run and "config_call: scope: ui" in line:
                    run["call"] = log_time(line) - started
                if " Serving " in line:
                    served = line.rsplit(" as ", 1)[1]
                    run["fetches"][served] = run["fetches"].get(served, 0) + 1
        return run
    finally:
        win.close()


def median(runs, key):
    return statistics.median(r[key] for r in runs if key in r)


def show(label, runs, key, scale=1000, unit="ms", digits=0):
    values = [r[key] * scale for r in runs if key in r]
    if values:
        print(f"  {label}: median {statistics.median(values):.{digits}f} {unit}"
              f" (min {min(values):.{digits}f}, max {max(values):.{digits}f}, {len(values)} runs)")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = max(7, int(args[0]) if args else 7)
    rule_saving = "--no-rule-saving" not in sys.argv
    bare = build_bare_window()
    rules = environment_rules()
    app_env = {"QUILLMARSH_LOG": "debug", **rules}
    bare_env = dict(rules)
    display = qm_window.Display()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    app_env["DBUS_SESSION_BUS_ADDRESS"] = bare_env["DBUS_SESSION_BUS_ADDRESS"] = address
    ours, theirs, unruled = [], [], []
    try:
        for _ in range(runs):  # alternating, so a change in the machine's load hits both alike
            ours.append(one_run(display, qm_window.PROGRAM, "Quillmarsh", app_env))
            theirs.append(one_run(display, bare, "bare", bare_env))
            if rule_saving and rules:
                unruled.append(one_run(display, qm_window.PROGRAM, "Quillmarsh", {**app_env, DMABUF: "0"}))
    finally:
        bus.terminate()
        bus.wait()
        display.stop()

    print(f"runs: {runs} each, alternating; environment rules: {rules or 'none (a render node exists)'};"
          " one session bus for both")
    print("program:")
    show("process start -> first contentful paint", ours, "paint")
    show("process start -> \"main start\"", ours, "main")
    show("process start -> first settings request", ours, "call")
    show("process start -> home page drawn (the frame of index.html replaced)", ours, "home")
    show("first contentful paint -> home page drawn", ours, "home_after_paint")
    fetched_twice = sorted({f for r in ours for f, n in r.get("fetches", {}).items() if n > 1})
    print(f"  files fetched more than once in a start: {', '.join(fetched_twice) or 'none'}")
    show("PSS, program + WebKit processes", ours, "pss", 1, "MiB", 1)
    show("of it anonymous (not shared with other programs' files)", ours, "anon", 1, "MiB", 1)
    print("bare window:")
    show("process start -> first contentful paint", theirs, "paint")
    show("PSS, program + WebKit processes", theirs, "pss", 1, "MiB", 1)
    show("of it anonymous (not shared with other programs' files)", theirs, "anon", 1, "MiB", 1)
    print(f"ratio first contentful paint: {median(ours, 'paint') / median(theirs, 'paint'):.3f}")
    print(f"ratio PSS: {median(ours, 'pss') / median(theirs, 'pss'):.3f}")
    print(f"ratio anonymous PSS: {median(ours, 'anon') / median(theirs, 'anon'):.3f}")
    if unruled:
        print("program without the DMA-BUF rule (WEBKIT_DISABLE_DMABUF_RENDERER=0):")
        show("process start -> first contentful paint", unruled, "paint")
        show("PSS, program + WebKit processes", unruled, "pss", 1, "MiB", 1)
        print(f"saving of the rule: first contentful paint "
              f"{(median(unruled, 'paint') - median(ours, 'paint')) * 1000:.0f} ms, "
              f"PSS {median(unruled, 'pss') - median(ours, 'pss'):.0f} MiB")


if __name__ == "__main__":
    main()
