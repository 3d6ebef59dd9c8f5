#!/usr/bin/python3
"""The page's cost per selected path, in the real window.

For each count of files (default 20, 2,000 and 20,000) the files are dropped
on the Home page, then "Count files and sizes" runs over them, the user goes
back to Home and scrolls the rows. Measured per run, in the page's own clock:
- drop: from the drop to the frame after the rows are drawn;
- run: from the click on Run to the frame after the task row shows its
  result button, beside the task's one back-end call ("file.count_files" over
  the same paths, called straight through the bridge in the same window);
- page: run minus the back-end call, the page's own part;
- home: from the click on Home in the navigation (on the task list) to the
  frame after the rows and the functions are drawn;
- frame: the median time between frames while the rows scroll by 120 px a
  frame for 120 frames, beside idle, the same without scrolling.
The window of each run is fresh (a new program); the medians are printed.
With --profile the page's marks of each step (performance.mark entries whose
name begins with "qm:") are printed as well, for finding where the time goes.

    bench/many_paths_window.py [runs] [files[,files...]] [--profile]   (build/quillmarsh must exist)
"""
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import qm_window  # noqa: E402

# True once the rows are drawn for n paths: the drawn rows tell the list's
# size (a list that draws every row has no aria-setsize: then their number).
ROWS_DRAWN = """
const rows_drawn = (n) => {
  const rows = document.querySelectorAll('.path-rows [data-path]');
  return rows.length > 0 && Number(rows[0].getAttribute('aria-setsize') ?? rows.length) === n;
};
"""

DROP = ROWS_DRAWN + """
const [paths, done] = [arguments[0], arguments[arguments.length - 1]];
const start = performance.now();
window.__QUILLMARSH__.test_drop(paths).then(() => {
  const check = () => {
    if (rows_drawn(paths.length)) requestAnimationFrame(() => done(performance.now() - start));
    else requestAnimationFrame(check);
  };
  check();
}, (e) => done(String(e)));
"""

HOME = ROWS_DRAWN + """
const [count, done] = [arguments[0], arguments[arguments.length - 1]];
const start = performance.now();
document.querySelector("[data-route='/']").click();
const check = () => {
  if (location.pathname === '/' && rows_drawn(count) && document.querySelector('.starred-bar'))
    requestAnimationFrame(() => done(performance.now() - start));
  else setTimeout(check, 1);
};
check();
"""

# The median time between frames over 120 frames, scrolling the rows' scroll
# area (the nearest scrolling box around them) by `step` pixels each frame.
FRAMES = """
const [step, done] = [arguments[0], arguments[arguments.length - 1]];
let box = document.querySelector('.path-rows [data-path]');
while (box && !(box.scrollHeight > box.clientHeight && /auto|scroll/.test(getComputedStyle(box).overflowY)))
  box = box.parentElement;
box = box ?? document.scrollingElement;
const times = [];
const frame = (now) => {
  times.push(now);
  if (times.length > 120) {
    const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
    done(gaps[gaps.length >> 1]);
    return;
  }
  box.scrollTop += step;
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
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
        home = driver.execute_async_script(HOME, len(paths))
        idle = driver.execute_async_script(FRAMES, 0)
        frame = driver.execute_async_script(FRAMES, 120)
        marks = driver.execute_script(MARKS) if profile else []
        return {"drop": drop, "run": run, "back_end": back_end, "page": run - back_end, "home": home,
                "frame": frame, "idle": idle}, marks
    finally:
        win.close()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    profile = "--profile" in sys.argv
    runs = int(args[0]) if args else 5
    counts = [int(n) for n in (args[1] if len(args) > 1 else "20,2000,20000").split(",")]
    folder = tempfile.mkdtemp(prefix="qm-many-")
    paths = []
    for i in range(max(counts)):
        path = os.path.join(folder, f"file-{i:05}.txt")
        with open(path, "w") as f:
            f.write("x" * (i % 100))
        paths.append(path)
    display = qm_window.Display()
    medians = {}
    try:
        for count in counts:
            results = []
            for i in range(runs):
                result, marks = one_run(display, paths[:count], profile)
                results.append(result)
                print(f"{count} paths, run {i + 1}: " + ", ".join(f"{k} {v:.0f} ms" for k, v in result.items()), flush=True)
                for name, at in marks:
                    print(f"    {at:9.1f} ms  {name}")
            medians[count] = {key: statistics.median(r[key] for r in results) for key in results[0]}
    finally:
        display.stop()
        shutil.rmtree(folder, ignore_errors=True)
    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    keys = list(next(iter(medians.values())))
    print(f"\n{runs} fresh windows per count, load {load}; medians in ms:")
    print(f"{'paths':>7} " + " ".join(f"{k:>9}" for k in keys))
    for count, values in medians.items():
        print(f"{count:>7} " + " ".join(f"{values[k]:9.0f}" for k in keys))


if __name__ == "__main__":
    main()
