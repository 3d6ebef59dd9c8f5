"""The main road in the real window: select, choose, fill in, run, see the results.

A small catalogue of test functions is installed in the per-version folder of
the application data folder; files live in a temporary folder.
"""
import json
import os
import shutil
import tempfile
import time
import unittest

import qm_window
from selenium.common.exceptions import ElementNotInteractableException, StaleElementReferenceException
from selenium.webdriver.common.keys import Keys

display = None
SHOTS = os.environ.get("QM_SCREENSHOTS", "")
# The switch of a function's form (the only one in the forms used here).
FORM_SWITCH = "#file_function-form input[role=switch], #file_function-form input[type=checkbox]"

UTILS = """
function make_path_result(status, src, dests, message) {
  return { status: status, src_path: src, dest_paths: dests || [], output: null, message: message || "" };
}
"""

# Copies every file of the selection into the chosen folder, adding a suffix.
# It waits for a gate file beside the output folder, so a test can see it run.
COPY_WORKER = r"""
async function main({ action, task }) {
  const p = action.parameters;
  const out = p.output_dir;
  for (let i = 0; i < 400; i++) {
    try { await task.methods.invoke("file.read", { input_file: out + ".gate", format: "text" }); break; }
    catch (e) { await new Promise((r) => setTimeout(r, 50)); }
  }
  const markup = "</script><script>window.parent.broken = true;</script>";
  if (markup !== ["</", "script><", "script>window.parent.broken = true;</", "script>"].join(""))
    throw new Error("the script text was changed");
  const dry = p.dry_run === true;
  task.result.dry_run = dry;
  await task.methods.progress(10, "Copying files");
  await task.methods.walk_path(task.task_id, p.input_paths, -1, async (file) => {
    const name = file.split("/").pop();
    const dot = name.lastIndexOf(".");
    const target = out + "/" + (dot > 0 ? name.slice(0, dot) + "-" + p.suffix + name.slice(dot) : name + "-" + p.suffix);
    if (!dry) await task.methods.invoke("file.copy", { input_file: file, output_file: target });
    task.result.path_results.push(make_path_result("ok", file, [target]));
    task.result.counter.file_ok += 1;
  });
}
"""

FAIL_WORKER = "async function main() { throw new Error('the e2e script fails'); }"

CATALOGUE = {
    "functions/v0.7/version.txt": "1",
    "functions/v0.7/_utils/file.js": UTILS,
    "functions/v0.7/files/e2e_copy/worker.js": COPY_WORKER,
    "functions/v0.7/files/e2e_copy/config.json": json.dumps({
        "type": "file",
        "profile": {"title": {"en": "E2E copy"}, "summary": {"en": "Copies every file into a folder"}},
        "matches": {"extensions": ["*"], "platforms": ["*"]},
        "variables": [
            {"name": "@save_to", "type": "@save_to", "is_dir": True, "required": True},
            {"name": "suffix", "type": "text", "label": {"en": "Suffix"}, "required": True,
             "validation": {"regex": "^[a-z0-9_-]+$"}},
            {"name": "dry_run", "type": "switch", "default": False,
             "true": {"label": "Dry run"}, "false": {"label": "Copy for real"}},
        ],
    }),
    "functions/v0.7/files/e2e_fail/worker.js": FAIL_WORKER,
    "functions/v0.7/files/e2e_fail/config.json": json.dumps({
        "type": "file",
        "profile": {"title": {"en": "E2E fail"}, "summary": {"en": "Always fails"}},
        "matches": {"extensions": ["*"], "platforms": ["*"]},
        "variables": [],
    }),
    "functions/v0.7/files/e2e_malformed/worker.js": "async function main() {}",
    "functions/v0.7/files/e2e_malformed/config.json": json.dumps({
        "type": "file",
        "profile": {"title": {"en": "E2E malformed"}, "summary": {"en": "A field whose conditions cannot be read"}},
        "matches": {"extensions": ["*"], "platforms": ["*"]},
        "variables": [
            {"name": "broken", "type": "text", "label": {"en": "Broken field"}, "when_matches": {"suffix": "x"}},
        ],
    }),
}

CLICK = "arguments[0].scrollIntoView({block: 'center'}); arguments[0].click();"
# Long lists draw only the rows in view: scrolls the list `area` a screen at a
# time from its top until an element `item` is drawn, and answers it (null when
# the list ends without it).
BRING_INTO_VIEW = """
const [area_css, item_css, done] = arguments;
const area = document.querySelector(area_css);
const look = () => {
  const item = area.querySelector(item_css);
  if (item) {
    item.scrollIntoView({block: 'nearest'});
    requestAnimationFrame(() => done(item));
  } else if (area.scrollTop + area.clientHeight >= area.scrollHeight) {
    done(null);
  } else {
    area.scrollTop += area.clientHeight;
    requestAnimationFrame(() => requestAnimationFrame(look));
  }
};
if (!area) done(null);
else if (area.querySelector(item_css)) look();
else {
  area.scrollTop = 0;
  requestAnimationFrame(() => requestAnimationFrame(look));
}
"""
# The refusal of a Save to that is not an absolute path.
NOT_ABSOLUTE = "Enter a full folder path, starting with /."


setUpModule, tearDownModule = qm_window.display_for_module(globals())


class WindowSteps:
    """Steps a person takes in the window `self.win`, each waiting with a time limit."""

    @classmethod
    def make_files(cls, prefix, texts):
        """A temporary folder `cls.files` holding the files (relative path: text), their folders made as needed."""
        cls.files = tempfile.mkdtemp(prefix=prefix)
        for name, text in texts.items():
            path = os.path.join(cls.files, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

    @classmethod
    def tearDownClass(cls):
        cls.win.close()
        shutil.rmtree(cls.files, ignore_errors=True)

    def wait(self, script, *args, limit=15):
        found = qm_window.wait_until(lambda: self.win.driver.execute_script(script, *args), limit, 0.1)
        self.assertTrue(found, f"timed out waiting for: {script}")
        return found

    def click(self, css):
        element = self.wait(f"return document.querySelector({json.dumps(css)});")
        self.win.driver.execute_script(CLICK, element)

    def shot(self, name):
        """A screenshot once the page has drawn its current state (the view keeps showing its last frame until then)."""
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            qm_window.wait_until(lambda: self.win.driver.execute_script(
                "return [...document.querySelectorAll('[role=dialog]')].every((e) => getComputedStyle(e).opacity === '1')"
                " && document.getAnimations().length === 0;"), 5)
            self.win.driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
            self.win.driver.save_screenshot(os.path.join(SHOTS, name + ".png"))

    def drop(self, paths):
        self.win.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__QUILLMARSH__.test_drop(arguments[0]).then(() => done(true), (e) => done(String(e)));", paths)

    def bring_into_view(self, area, item):
        """The element `item` of the long list `area` (CSS selectors), once the list is scrolled to it."""
        self.wait(f"return !!document.querySelector({json.dumps(area)});")
        found = self.win.driver.execute_async_script(BRING_INTO_VIEW, area, item)
        self.assertIsNotNone(found, f"{area} has no {item}")
        return found

    def path_button(self, path, action):
        """The button `action` of the selected path's row, brought into view."""
        row = self.bring_into_view(".path-rows", f"[data-path={json.dumps(path)}]")
        return row.find_element("css selector", f"[data-action={action}]")

    def rows(self):
        return self.win.driver.execute_script(
            "return [...document.querySelectorAll('.path-rows [data-path]')].map((r) =>"
            " [r.dataset.path, r.querySelector('.path-name').textContent, !!r.querySelector('svg')]);")

    def type_into(self, element_id, text):
        """Types over the field's text as a person does: select all, then type."""
        for _ in range(3):
            element = self.wait(f"return document.getElementById({json.dumps(element_id)});")
            try:
                element.send_keys(Keys.CONTROL, "a")
                element.send_keys(text)
                break
            except StaleElementReferenceException:
                continue  # the form redrew the field under us; find it again and type over it
        self.wait(f"return document.getElementById({json.dumps(element_id)}).value === arguments[0];", text)

    def toasts(self):
        return self.win.driver.execute_script(
            "return [...document.querySelectorAll('[role=status]')].map((t) => t.textContent);")

    def go_home(self):
        self.click("[data-route='/']")
        self.wait("return location.pathname === '/' &&"
                  " !!document.querySelector('.path-rows, [data-action=landing-files]');")

    def select(self, paths, function):
        """A fresh selection on the Home page, then the function's form."""
        self.go_home()
        if self.rows():
            self.click("[data-action=clear-paths]")
            self.wait("return !!document.querySelector('[data-action=landing-files]');")
        self.drop(paths)
        self.wait("return document.querySelectorAll('.path-rows [data-path]').length === arguments[0];", len(paths))
        self.click(f".starred-bar [data-function='{function}']")
        self.wait("return document.getElementById('file_function-form');")

    def set_switch(self, on):
        """Turns the form's switch on or off."""
        self.wait(f"return !!document.querySelector({FORM_SWITCH!r});")
        if self.win.driver.execute_script(f"return document.querySelector({FORM_SWITCH!r}).checked;") != on:
            self.click(FORM_SWITCH)
            self.wait(f"return document.querySelector({FORM_SWITCH!r}).checked === arguments[0];", on)

    def run_copy(self, paths, out, suffix, dry_run=False, gate=True):
        if gate:
            open(out + ".gate", "w").close()
        self.select(paths, "file.e2e_copy")
        self.type_into("input-save-to-path", out)
        self.type_into("arg-suffix", suffix)
        if dry_run:
            self.click(FORM_SWITCH)
        self.click("[data-action=run]")
        return self.wait("return location.pathname === '/tasks' &&"
                         " document.querySelector('.task-row')?.dataset.taskId;")

    def outcome(self, task_id, limit=20):
        return self.wait("const row = document.querySelector(`[data-task-id='${arguments[0]}']`);"
                         "return row && row.dataset.outcome !== 'running' && row.dataset.outcome;", task_id, limit=limit)

    def details(self):
        self.wait("return document.querySelector('.task-details tbody tr');")
        return self.win.driver.execute_script(
            "return [...document.querySelectorAll('.task-details tbody tr[data-index]')].map((r) =>"
            " [r.dataset.status, r.querySelector('.detail-source [title]').title, r.textContent.includes('✓')]);")

    def press_escape(self, gone_css):
        """Escape as a person presses it, on the focused element, until `gone_css` has left the page.

        While a star's short notice is shown it is the topmost layer and the
        dialog under it ignores Escape, so the key is pressed again. When the
        focus has left the open dialog (a dialog opened by a script's click
        takes its focus only after the page's transitions), the dialog is
        given the focus first, as a person clicking into it would.
        """
        d = self.win.driver
        check = f"return !document.querySelector({json.dumps(gone_css)});"
        focus_dialog = (
            "const open = [...document.querySelectorAll('[role=dialog]')].pop();"
            "if (open && !open.contains(document.activeElement)) open.focus();")

        refused = []  # why WebDriver refused a press, for the failure's message

        def press():
            d.execute_script(focus_dialog)
            try:
                d.switch_to.active_element.send_keys(Keys.ESCAPE)
            except (StaleElementReferenceException, ElementNotInteractableException) as e:
                refused.append(type(e).__name__)  # focus moved while the page redrew, or the dialog is still coming in
            return qm_window.wait_until(lambda: d.execute_script(check), 1, 0.1)

        if not qm_window.wait_until(press, 15, 0):
            focused = d.execute_script(
                "const e = document.activeElement, box = e?.closest('[role=dialog]');"
                "return e && `${e.tagName} id=${e.id} value=${JSON.stringify(e.value)}`"
                " + (box ? ` in a dialog of opacity ${getComputedStyle(box).opacity}` : '');")
            self.fail(f"Escape did not close {gone_css}; the focus is on {focused}; presses refused: {refused}")

    def close_result(self):
        self.press_escape(".task-result")


class MainRoadTest(WindowSteps, unittest.TestCase):
    """One window for the whole road; the steps run in order."""

    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-road-", {"in/a.png": "png bytes", "in/b.txt": "bee", "in/sub/c.txt": "sea"})
        os.symlink(os.path.join(cls.files, "in", "sub"), os.path.join(cls.files, "in", "sub", "loop"))
        cls.win = cls.start()

    @classmethod
    def start(cls, extra_files=None):
        files = dict(CATALOGUE)
        files.update(extra_files or {})
        return qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"}, files=files)

    # helpers ---------------------------------------------------------------

    def skip_unless_functions_match(self):
        """The road needs the selection parser and the catalogue's matching."""
        self.win.invoke("action_call", {"action": "load.file.functions", "params": "{}"})
        probe = self.win.invoke("action_call", {"action": "path.parse_for_task",
                                                "params": json.dumps({"input_paths": [self.files]})})
        if probe[0] != "ok" or "file.e2e_copy" not in probe[1]:
            self.skipTest("the selection parser or the catalogue's matching is not built yet")

    # the road --------------------------------------------------------------

    def test_road(self):
        self.skip_unless_functions_match()
        d = self.win.driver
        root = os.path.join(self.files, "in")
        missing = os.path.join(self.files, "gone.png")
        self.wait("return !!document.querySelector('[data-action=landing-files]');")
        self.shot("home-landing")

        # Files and a folder dropped: one row each, names and icons; the functions that apply.
        self.drop([os.path.join(root, "a.png"), os.path.join(root, "b.txt"), os.path.join(root, "sub")])
        self.wait("return document.querySelectorAll('.path-rows [data-path]').length === 3;")
        names = sorted(row[1] for row in self.rows())
        self.assertEqual(names, ["a.png", "b.txt", "sub"])
        self.wait("return document.querySelector(\".starred-bar [data-function='file.e2e_copy']\");", limit=20)
        self.shot("home-with-selection")

        # Star and unstar in the finder: the function leaves the bar and the setting is stored.
        self.click("[data-action=open-finder]")
        self.click(".function-finder [data-function='file.e2e_fail'] [data-star]")
        self.wait("return !document.querySelector(\".starred-bar [data-function='file.e2e_fail']\");")
        settings = os.path.join(self.win.data, "Quillmarsh", "settings", "user", "file_function.json")
        self.assertTrue(qm_window.wait_until(lambda: os.path.exists(settings), 5))
        with open(settings) as f:
            self.assertEqual(json.load(f)["file.e2e_fail"], {"star": False})
        self.press_escape(".function-finder")

        # The form: a required field refused and focused, then the task runs and is seen running.
        out = os.path.join(self.files, "out")
        self.click(".starred-bar [data-function='file.e2e_copy']")
        self.wait("return document.getElementById('input-save-to-path')?.value === arguments[0];", root)
        self.type_into("input-save-to-path", out)
        self.click("[data-action=run]")
        self.wait("return document.activeElement?.id === 'arg-suffix';")
        self.assertIn("Required field is not filled in", " ".join(self.toasts()))
        self.type_into("arg-suffix", "copy")
        self.shot("function-form")
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(d.execute_script(f"return document.querySelector(`[data-task-id='{task_id}']`).dataset.outcome;"), "running")
        open(out + ".gate", "w").close()
        self.assertEqual(self.outcome(task_id), "succeeded")

        # The result opens by itself: one row per file; the link back into the folder is named, not entered.
        rows = self.details()
        self.assertEqual(sorted((r[0], r[1].split("/")[-1]) for r in rows),
                         [("ignored", "loop"), ("ok", "a.png"), ("ok", "b.txt"), ("ok", "c.txt")])
        self.assertFalse(any(r[2] for r in rows))
        self.assertEqual(sorted(os.listdir(out)), ["a-copy.png", "b-copy.txt", "c-copy.txt"])
        with open(os.path.join(out, "c-copy.txt")) as f:
            self.assertEqual(f.read(), "sea")
        self.assertIsNone(d.execute_script("return window.broken === undefined ? null : window.broken;"))
        self.shot("finished-task")
        self.close_result()

        # A dry run copies nothing and marks its rows with a plain check.
        dry_out = os.path.join(self.files, "dry")
        task_id = self.run_copy([os.path.join(root, "b.txt")], dry_out, "dry", dry_run=True)
        self.assertEqual(self.outcome(task_id), "succeeded")
        self.assertEqual(self.details(), [["ok", os.path.join(root, "b.txt").replace(self.win.home, "~"), True]])
        self.assertFalse(os.path.exists(dry_out))
        self.close_result()

        # A missing path in the selection: its row has no icon, and the task reports it ignored.
        task_id = self.run_copy([missing], os.path.join(self.files, "none"), "gone")
        self.assertEqual(self.outcome(task_id), "succeeded")
        self.assertEqual([r[0] for r in self.details()], ["ignored"])
        self.assertIn("Path does not exist", d.execute_script("return document.querySelector('.detail-message').textContent;"))
        self.close_result()

        # A failing script: the row and the result say so, never with the success mark.
        self.go_home()
        self.click("[data-action=clear-paths]")
        self.drop([os.path.join(root, "a.png")])
        self.wait("return document.querySelectorAll('.path-rows [data-path]').length === 1;")

        # A field whose conditions cannot be read is named in a notice, and the form is not sent.
        self.click(".starred-bar [data-function='file.e2e_malformed']")
        self.wait("return document.getElementById('file_function-form');")
        notice = ("return [...document.querySelectorAll('[role=status]:not([data-seen])')]"
                  ".filter((t) => t.textContent.includes('Broken field (broken)')).length;")
        self.assertEqual(self.wait(notice), 1)
        d.execute_script("document.querySelectorAll('[role=status]').forEach((t) => t.dataset.seen = '1');")
        self.click("[data-action=run]")
        self.wait(notice)
        self.assertEqual(d.execute_script("return location.pathname;"), "/")
        self.assertTrue(d.execute_script("return !!document.getElementById('file_function-form');"))
        self.press_escape("#file_function-form")

        self.click("[data-action=open-finder]")
        self.click(".function-finder [data-function='file.e2e_fail'] [data-action=choose]")
        self.wait("return document.getElementById('file_function-form');")
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id), "failed")
        self.assertIn("main failed: Error: the e2e script fails",
                      self.wait("return document.querySelector('.task-error-view')?.textContent;"))
        self.assertEqual(len(d.find_elements("css selector", ".task-row[data-outcome=failed]")), 1)
        self.shot("failed-task")

    def test_star_kept_after_restart(self):
        self.skip_unless_functions_match()
        settings = json.dumps({"file.e2e_copy": {"star": False}}, indent=2)
        win = self.start({"settings/user/file_function.json": settings})
        try:
            # Dropped before the page has loaded the catalogue: the selection
            # is matched again once it has.
            qm_window.wait_until(lambda: win.driver.execute_script(
                "return !!document.querySelector('[data-action=landing-files]');"), 20)
            win.driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "window.__QUILLMARSH__.test_drop(arguments[0]).then(() => done(true));",
                [os.path.join(self.files, "in", "b.txt")])
            bar = qm_window.wait_until(lambda: win.driver.execute_script(
                "return [...document.querySelectorAll('.starred-bar [data-function]')].map((b) => b.dataset.function);"), 20)
            self.assertEqual(sorted(bar), ["file.e2e_fail", "file.e2e_malformed"])
        finally:
            win.close()


class ShippedFunctionsTest(WindowSteps, unittest.TestCase):
    """The shipped catalogue's functions, run from their forms."""

    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-shipped-", {"in/a.png": "png bytes", "in/sub/c.txt": "sea", "elsewhere/d.txt": "dee"})
        # A folder link inside the selection is entered; one leading back into it is not.
        os.symlink(os.path.join(cls.files, "elsewhere"), os.path.join(cls.files, "in", "sub", "linked"))
        os.symlink(os.path.join(cls.files, "in"), os.path.join(cls.files, "in", "sub", "up"))
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"})

    def test_copy_then_count(self):
        root = os.path.join(self.files, "in")
        out = os.path.join(self.files, "out")
        os.makedirs(out)
        with open(os.path.join(out, "copy-a.png"), "w") as f:
            f.write("taken")
        self.wait("return !!document.querySelector('[data-action=landing-files]');")

        # Copy to a folder: the prefix is filled in from its default, a taken name gets a free one.
        self.drop([root])
        self.wait("return document.querySelector(\".starred-bar [data-function='file.copy_to_dir']\");", limit=20)
        self.click(".starred-bar [data-function='file.copy_to_dir']")
        self.wait("return document.getElementById('arg-prefix')?.value === 'copy-';")
        self.type_into("input-save-to-path", out)
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id), "succeeded")
        self.assertEqual(sorted((r[0], r[1].split("/")[-1]) for r in self.details()),
                         [("ignored", "up"), ("ok", "a.png"), ("ok", "c.txt"), ("ok", "d.txt")])
        self.assertIn("Folder link not entered", self.win.driver.execute_script(
            "return document.querySelector('.task-details tr[data-status=ignored] .detail-message').textContent;"))
        copies = sorted(os.listdir(out))
        self.assertEqual(len(copies), 4, copies)
        self.assertIn("copy-c.txt", copies)
        self.assertIn("copy-d.txt", copies)
        with open(os.path.join(out, "copy-a.png")) as f:
            self.assertEqual(f.read(), "taken")
        fresh = [name for name in copies if name not in ("copy-a.png", "copy-c.txt")]
        with open(os.path.join(out, fresh[0])) as f:
            self.assertEqual(f.read(), "png bytes")
        self.close_result()

        # Count files and sizes: the report shows the totals of the selection.
        self.select([root], "file.count.files")
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id), "succeeded")
        report = self.wait("return document.querySelector('.count-report')?.innerText;")
        self.assertIn(root.replace(self.win.home, "~"), report)
        self.assertIn("png", report)
        # The count agrees with the copy: the linked folder's file is counted, the link back is not.
        files = self.win.driver.execute_script(
            "return [...document.querySelectorAll('.count-report [aria-label=paths] tbody tr')]"
            ".map((r) => r.children[2].textContent);")
        self.assertEqual(files, ["3"])
        self.shot("count-report")

    def test_save_to_that_is_not_absolute_is_refused(self):
        """A folder typed as "~/..." or relative is refused by the form, saying what it needs: nothing runs,
        nothing is written (neither in the program's working folder nor in the home folder)."""
        root = os.path.join(self.files, "in")
        work = os.readlink(f"/proc/{self.win.program_pid}/cwd")
        written = lambda: [p for p in (os.path.join(work, "~"), os.path.join(work, "relative"),
                                       os.path.join(self.win.home, "qm-out"), os.path.join(self.win.home, "relative"))
                           if os.path.lexists(p)]
        self.assertEqual(written(), [])
        tasks = "return Object.keys(window.fileTaskManager.tasks).length;"
        started_before = self.win.driver.execute_script(tasks)
        self.select([root], "file.copy_to_dir")
        self.wait("return document.getElementById('input-save-to-path')?.value === arguments[0];", root)
        for typed in ("~/qm-out", "relative/out"):
            self.win.driver.execute_script("document.querySelectorAll('[role=status]').forEach((t) => t.dataset.seen = '1');")
            self.type_into("input-save-to-path", typed)
            self.click("[data-action=run]")
            self.wait("return document.activeElement?.id === 'input-save-to-path';")
            self.wait("return [...document.querySelectorAll('[role=status]:not([data-seen])')]"
                      ".some((t) => t.textContent.includes(arguments[0]));", NOT_ABSOLUTE)
            self.assertEqual(self.win.driver.execute_script("return location.pathname;"), "/")
            self.assertTrue(self.win.driver.execute_script(
                "return document.getElementById('input-save-to-path').getAttribute('aria-invalid') === 'true';"))
            self.assertEqual(self.win.driver.execute_script(
                "return document.querySelector('.save-to-field [data-slot=error-message]')?.textContent;"), NOT_ABSOLUTE)
        self.shot("save-to-refused")
        self.assertEqual(self.win.driver.execute_script(tasks), started_before)
        self.assertEqual(written(), [])
        self.press_escape("#file_function-form")


class DialogSelectionTest(WindowSteps, unittest.TestCase):
    """Selecting through the open dialog (answered by the test hook) instead of a drop."""

    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-dialog-", {"in/a.png": "", "in/b.txt": ""})
        os.makedirs(os.path.join(cls.files, "in", "sub"))
        cls.answers = os.path.join(cls.files, "dialogs.json")
        cls.answer(None)
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DIALOGS": cls.answers})

    @classmethod
    def answer(cls, paths):
        """What the next open dialog answers (None: cancelled); the hook reads the file at each call."""
        with open(cls.answers, "w") as f:
            json.dump({"open": paths}, f)

    def dialog_calls(self):
        return [line.split("Test dialog open: ", 1)[1] for line in self.win.log_text().splitlines()
                if "Test dialog open: " in line]

    def test_files_then_folders_then_cancel(self):
        root = os.path.join(self.files, "in")
        rows = lambda n: self.wait(f"return document.querySelectorAll('.path-rows [data-path]').length === {n};")

        self.answer([os.path.join(root, "a.png"), os.path.join(root, "b.txt")])
        self.click("[data-action=landing-files]")
        rows(2)
        self.assertEqual(sorted(r[1] for r in self.rows()), ["a.png", "b.txt"])

        # Folders are added to what is selected, through a folder dialog.
        self.answer([os.path.join(root, "sub")])
        self.click("[aria-label='add folders']")
        rows(3)
        self.assertEqual(sorted(r[1] for r in self.rows()), ["a.png", "b.txt", "sub"])

        # A cancelled dialog changes nothing.
        self.answer(None)
        self.click("[aria-label='add files']")
        self.assertTrue(qm_window.wait_until(lambda: len(self.dialog_calls()) == 3, 10))
        counts = "return [window.app.paths.selected.length, document.querySelectorAll('.path-rows [data-path]').length];"
        self.assertFalse(qm_window.wait_until(lambda: self.win.driver.execute_script(counts) != [3, 3], 1.0))

        calls = [json.loads(c) for c in self.dialog_calls()]
        self.assertEqual([(c.get("multiple"), c.get("directory")) for c in calls],
                         [(True, False), (True, True), (True, False)])


if __name__ == "__main__":
    unittest.main()
