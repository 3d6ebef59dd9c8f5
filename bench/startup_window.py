#!/usr/bin/python3
"""Start-up and idle memory of the real window.

For each run the program is started through WebKitWebDriver under Xvfb (as
the end-to-end tests do) and measured:
- first render: from the program's process start to the page's first
  contentful paint (paint timing of the page, wall-clock);
- page script: from the process start to the page's first settings request
  (the first front-end call in the log);
- idle memory: resident set of the program and of each WebKit process after
  the page has been idle for a few seconds.

    bench/startup_window.py [runs]     (build/quillmarsh must exist)
"""
import datetime
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import qm_window  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def process_start_epoch(pid):
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    return time.time() - uptime + start_ticks / TICKS


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def log_time(line):
    stamp, rest = line[:19], line[19:]
    frac = rest[1:].split(" ", 1)[0] if rest.startswith(".") else "0"
    return datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S").timestamp() + float("0." + frac)


def one_run(display):
    win = qm_window.Window(display, env={"QUILLMARSH_LOG": "debug"})
    try:
        pid = win.program_pid
        started = process_start_epoch(pid)
        paint = qm_window.wait_until(lambda: win.driver.execute_script(
            "const p = performance.getEntriesByName('first-contentful-paint')[0];"
            "return p ? performance.timeOrigin + p.startTime : null;"), 20)
        first_call = main_start = None
        for line in win.log_text().splitlines():
            if main_start is None and line.endswith("INFO project: main start"):
                main_start = log_time(line)
            if first_call is None and "config_call: scope: ui" in line:
                first_call = log_time(line)
        time.sleep(6)  # idle: past the start-up timers
        memory = {"quillmarsh": rss_mib(pid)}
        for child, name in qm_window.children_of(pid).items():
            memory[name] = memory.get(name, 0.0) + rss_mib(child)
        return {"paint": paint / 1000 - started, "call": first_call - started, "main": main_start - started,
                "main_paint": paint / 1000 - main_start, "memory": memory}
    finally:
        win.close()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    display = qm_window.Display()
    try:
        results = [one_run(display) for _ in range(runs)]
    finally:
        display.stop()
    print(f"runs: {runs}")

    def show(label, key):
        values = [r[key] * 1000 for r in results]
        print(f"{label}: median {statistics.median(values):.0f} ms (min {min(values):.0f}, max {max(values):.0f})")

    show("process start -> first contentful paint", "paint")
    show("process start -> \"main start\" (login shell PATH)", "main")
    show("\"main start\" -> first contentful paint", "main_paint")
    show("process start -> first settings request", "call")
    names = sorted({n for r in results for n in r["memory"]})
    for name in names:
        values = [r["memory"].get(name, 0.0) for r in results]
        print(f"idle RSS {name}: median {statistics.median(values):.0f} MiB")


if __name__ == "__main__":
    main()
