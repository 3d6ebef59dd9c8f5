#!/usr/bin/python3
"""The page's cost per selected path, in the real window.

N files (default 2,000) are dropped on the Home page, then "Count files and
sizes" runs over them. Measured per run, in the page's own clock:
- drop: from the drop to the frame after the last row is drawn;
- run: from the click on Run to the frame after the task row shows its
  result button, beside the task's one back-end call ("file.count_files" over
  the same paths, called straight through the bridge in the same window);
- page: run minus the back-end call, the page's own part.
The window of each run is fresh (a new program); the medians are printed.
With --profile the page's marks of each step (performance.mark entries whose
name begins with "qm:") are printed as well, for finding where the time goes.

    bench/many_paths_window.py [runs] [files] [--profile]   (build/quillmarsh must exist)
"""
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import qm_window  # noqa: E402

DROP = """
const [paths, done] = [arguments[0], arguments[arguments.length - 1]];
const start = performance.now();
window.__QUILLMARSH__.test_drop(paths).then(() => {
  const check = () => {
    if (document.querySelectorAll('.path-rows [data-path]').length === paths.length)
      requestAnimationFrame(() => done(performance.now() - start));
    else requestAnimationFrame(check);
  };
  check();
}, (e) => done(String(e)));
"""

RUN = """
const done = arguments[arguments.length - 1];
const start = performance.now();
document.querySelector('[data-action=run]').click();
const check = () => {
  if (location.pathname === '/tasks' && document.querySelector('.task-row [data-action=open-result]'))
    requestAnimationFrame(() => done(performance.now() - start));
  else setTimeout(check, 1);
};
check();
"""

BACK_END = """
const [paths, done] = [arguments[0], arguments[arguments.length - 1]];
const start = performance.now();
window.__QUILLMARSH__.invoke('action_call', {action: 'file.count_files', params: JSON.stringify({input_paths: paths})})
  .then(() => done(performance.now() - start), (e) => done(String(e)));
"""

MARKS = """
return performance.getEntriesByType('mark').filter((m) => m.name.startsWith('qm:'))
  .map((m) => [m.name, m.startTime]);
"""


def one_run(display, paths, profile):
    win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"})
    try:
        driver = win.driver
        qm_window.wait_until(lambda: driver.execute_script(
            "return !!document.querySelector('[data-action=landing-files]');"), 20)
        drop = driver.execute_async_script(DROP, paths)
        if isinstance(drop, str):
            raise RuntimeError(drop)
        found = qm_window.wait_until(lambda: driver.execute_script(
            "return document.querySelector(\".starred-bar [data-function='file.count.files']\");"), 20)
        if not found:
            raise RuntimeError("Count files and sizes is not offered")
        driver.execute_script("arguments[0].click();", found)
        qm_window.wait_until(lambda: driver.execute_script("return !!document.querySelector('[data-action=run]');"), 20)
        run = driver.execute_async_script(RUN)
        back_end = driver.execute_async_script(BACK_END, paths)
        marks = driver.execute_script(MARKS) if profile else []
        return {"drop": drop, "run": run, "back_end": back_end, "page": run - back_end}, marks
    finally:
        win.close()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    profile = "--profile" in sys.argv
    runs = int(args[0]) if args else 5
    count = int(args[1]) if len(args) > 1 else 2000
    folder = tempfile.mkdtemp(prefix="qm-many-")
    paths = []
    for i in range(count):
        path = os.path.join(folder, f"file-{i:05}.txt")
        with open(path, "w") as f:
            f.write("x" * (i % 100))
        paths.append(path)
    display = qm_window.Display()
    results = []
    try:
        for i in range(runs):
            result, marks = one_run(display, paths, profile)
            results.append(result)
            print(f"run {i + 1}: " + ", ".join(f"{k} {v:.0f} ms" for k, v in result.items()), flush=True)
            for name, at in marks:
                print(f"    {at:9.1f} ms  {name}")
    finally:
        display.stop()
        shutil.rmtree(folder, ignore_errors=True)
    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    print(f"\n{count} paths, {runs} fresh windows, load {load}; medians:")
    for key in ("drop", "run", "back_end", "page"):
        print(f"  {key:9} {statistics.median(r[key] for r in results):8.0f} ms")


if __name__ == "__main__":
    main()
