"""The function form's fields and the result view, in the real window.

The "Save to" field (clear button, browse button beside it, browsing with an
empty field), an invalid field refused by the form's own notice, a result
view with long paths that fits the 800 px window, and the keyboard: Tab
reaching a selected path's buttons, the form's first field focused.
"""
import json
import os
import unittest

import qm_window
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from test_main_road import CATALOGUE, WindowSteps

display = None

# Records one result per selected file, with a long destination beside it.
FORM_WORKER = r"""
async function main({ action, task }) {
  const p = action.parameters;
  await task.methods.walk_path(task.task_id, p.input_paths, -1, async (file) => {
    const name = file.split("/").pop();
    task.result.path_results.push(make_path_result("ok", file, [p.output_dir + "/" + p.count + "-" + name]));
  });
}
"""

# Tells what the form handed it as the output choice.
SAVE_TO_WORKER = r"""
async function main({ action, task }) {
  const p = action.parameters;
  task.result.path_results.push(make_path_result("ok", p.input_paths[0], [], p.output_file + " " + p["@save_to_is_default"]));
}
"""

FILES = dict(CATALOGUE)
FILES.update({
    "functions/v0.7/files/e2e_save_to/worker.js": SAVE_TO_WORKER,
    "functions/v0.7/files/e2e_save_to/config.json": json.dumps({
        "type": "file",
        "profile": {"title": {"en": "E2E save to"}, "summary": {"en": "A target format and a file to save to"}},
        "matches": {"extensions": ["*"], "platforms": ["*"]},
        "variables": [
            {"name": "to_format", "type": "select", "default": "png",
             "options": [{"value": "png", "label": "PNG"}, {"value": "webp", "label": "WebP"}]},
            {"name": "@save_to", "type": "@save_to", "is_dir": False, "to_format": "png", "required": True},
        ],
    }),
    "functions/v0.7/files/e2e_form/worker.js": FORM_WORKER,
    "functions/v0.7/files/e2e_form/config.json": json.dumps({
        "type": "file",
        "profile": {"title": {"en": "E2E form"}, "summary": {"en": "A save-to field and a checked number"}},
        "matches": {"extensions": ["*"], "platforms": ["*"]},
        "variables": [
            {"name": "@save_to", "type": "@save_to", "is_dir": True, "required": True},
            {"name": "count", "type": "integer", "label": {"en": "Count"}, "default": 1, "min": 1, "max": 9,
             "validation": {"regex": "^[1-9]$"}},
        ],
    }),
})

LONG_DIR = "a-folder-whose-name-goes-on-and-on-" + "x" * 40
LONG_NAME = "a-file-whose-name-is-far-longer-than-any-column-of-the-window-" + "y" * 60 + ".txt"


setUpModule, tearDownModule = qm_window.display_for_module(globals())


class FormViewTest(WindowSteps, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-form-", {f"{LONG_DIR}/{LONG_NAME}": "long", "short/b.txt": "bee"})
        cls.answers = os.path.join(cls.files, "dialogs.json")
        cls.chosen = os.path.join(cls.files, "chosen")
        with open(cls.answers, "w") as f:
            json.dump({"open": cls.chosen}, f)
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1", "QUILLMARSH_TEST_DIALOGS": cls.answers},
                                   files=FILES)

    def focused(self):
        return self.win.driver.execute_script(
            "const e = document.activeElement;"
            "return e && [e.id, e.dataset.action || '', e.dataset.function || '', e.closest('[data-path]')?.dataset.path || ''];")

    def tab_until(self, wanted, limit=40):
        """Presses Tab as a person does until `wanted(focused)` holds; the focused elements met on the way."""
        met = []
        for _ in range(limit):
            ActionChains(self.win.driver).send_keys(Keys.TAB).perform()
            now = self.focused()
            met.append(now)
            if now and wanted(now):
                return met
        self.fail(f"Tab never reached it; met {met}")

    def test_keyboard_reaches_row_buttons_and_the_form(self):
        d = self.win.driver
        self.go_home()
        if self.rows():
            self.click("[data-action=clear-paths]")
        short = os.path.join(self.files, "short", "b.txt")
        self.drop([short])
        self.wait("return document.querySelectorAll('.path-rows [data-path]').length === 1;")
        self.wait("return !!document.querySelector(\".starred-bar [data-function='file.e2e_form']\");", limit=20)
        d.execute_script("document.activeElement?.blur(); window.scrollTo(0, 0);")

        # The row's buttons are reached with Tab and seen while they hold the focus; unseen otherwise.
        buttons = "return getComputedStyle(document.querySelector('.path-rows .row-buttons')).opacity;"
        self.assertEqual(d.execute_script(buttons), "0")
        self.tab_until(lambda f: f[1] == "path-info" and f[3] == short)
        self.wait("return getComputedStyle(document.querySelector('.path-rows .row-buttons')).opacity === '1';", limit=5)
        self.tab_until(lambda f: f[1] == "remove-path" and f[3] == short, limit=1)
        # The list's one tooltip follows the focus: the focused button's text, tied to it for a screen reader.
        self.wait("const tip = document.querySelector('[role=tooltip]');"
                  "return tip && tip.textContent === 'Remove from the selection' &&"
                  " document.activeElement.getAttribute('aria-describedby') === tip.id;", limit=5)
        self.shot("row-buttons-focused")

        # The form, opened from the keyboard, puts the focus in its first field; Escape gives it back.
        self.tab_until(lambda f: f[2] == "file.e2e_form")
        ActionChains(d).send_keys(Keys.ENTER).perform()
        self.wait("return document.activeElement?.id === 'input-save-to-path';")
        self.press_escape("#file_function-form")
        self.wait("return document.activeElement?.dataset.function === 'file.e2e_form';")

        # Opened with the pointer: the same.
        self.click(".starred-bar [data-function='file.e2e_form']")
        self.wait("return document.activeElement?.id === 'input-save-to-path';")
        self.press_escape("#file_function-form")
        self.wait("return document.activeElement?.dataset.function === 'file.e2e_form';")
        self.click("[data-action=clear-paths]")
        self.wait("return !!document.querySelector('[data-action=landing-files]');")

    def test_save_to_typed_then_computed_again(self):
        """A path typed over the default, even the same text, is the user's; once a new target format computes
        the default again, the field is at its default again. The script is told which."""
        short = os.path.join(self.files, "short")
        told = []
        for change_format in (False, True):
            self.select([os.path.join(short, "b.txt")], "file.e2e_save_to")
            self.wait("return document.getElementById('input-save-to-path')?.value === arguments[0];",
                      os.path.join(short, "b.png"))
            self.type_into("input-save-to-path", os.path.join(short, "b.png"))
            if change_format:
                self.click("#arg-to_format")
                self.wait("const o = [...document.querySelectorAll('[role=option]')].find((o) => o.textContent === 'WebP');"
                          " if (!o) return null; o.click(); return true;")
                self.wait("return document.getElementById('input-save-to-path').value === arguments[0];",
                          os.path.join(short, "b.webp"))
            self.click("[data-action=run]")
            task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
            self.assertEqual(self.outcome(task_id), "succeeded")
            # (a task that ends before the list is shown does not open its result by itself)
            if not self.win.driver.execute_script("return !!document.querySelector('.task-result');"):
                self.click(f"[data-task-id='{task_id}'] [data-action=open-result]")
            told.append(self.wait("return document.querySelector('.task-details .detail-message')?.textContent;"))
            self.close_result()
        self.assertEqual(told, [os.path.join(short, "b.png") + " false", os.path.join(short, "b.webp") + " true"])

    def test_save_to_emptied_from_the_keyboard(self):
        """Emptied with keys, the field stays empty (Run refuses it), and what is typed next is the path, not the
        old path with the typed text after it; the task writes there and nowhere else. A text field emptied with
        keys shows the empty text too, keeps its last value while empty and left (Backspaces stored each shorter
        text on the way), and takes what is typed next."""
        d = self.win.driver
        source = os.path.join(self.files, "short", "b.txt")
        default = os.path.dirname(source)
        field = "return document.getElementById('input-save-to-path');"
        suffix = "return document.getElementById('arg-suffix');"
        ways = {  # the keys that empty a text, and what a text field holds then
            "select all, then Delete": (lambda text: [Keys.CONTROL + "a", Keys.DELETE], lambda text: text),
            "Backspace to the start": (lambda text: [Keys.END] + [Keys.BACKSPACE] * len(text), lambda text: text[0]),
        }
        for n, (way, (keys_to_empty, kept)) in enumerate(ways.items()):
            with self.subTest(way):
                typed = os.path.join(self.files, f"typed-{n}")
                open(typed + ".gate", "w").close()
                self.select([source], "file.e2e_copy")
                self.wait("return document.getElementById('input-save-to-path')?.value === arguments[0];", default)
                self.type_into("arg-suffix", "old")
                for key in keys_to_empty("old"):
                    self.wait(suffix).send_keys(key)
                self.wait("return document.getElementById('arg-suffix').value === '';", limit=5)
                self.wait(field).click()  # left empty, the text field shows the value it keeps
                self.wait("return document.getElementById('arg-suffix').value === arguments[0];", kept("old"), limit=5)
                for key in keys_to_empty(kept("old")):
                    self.wait(suffix).send_keys(key)
                self.wait(suffix).send_keys("k")
                self.wait("return document.getElementById('arg-suffix').value === 'k';", limit=5)
                for key in keys_to_empty(default):
                    self.wait(field).send_keys(key)
                self.wait("return document.getElementById('input-save-to-path').value === '';", limit=5)
                d.execute_script("document.querySelectorAll('[role=status]').forEach((t) => t.dataset.seen = '1');")
                self.click("[data-action=run]")
                self.wait("return document.activeElement?.id === 'input-save-to-path';")
                self.wait("return [...document.querySelectorAll('[role=status]:not([data-seen])')]"
                          ".some((t) => t.textContent.includes('Required field is not filled in'));")
                self.assertEqual(d.execute_script("return location.pathname;"), "/")

                self.wait(field).send_keys(typed)
                self.wait("return document.getElementById('input-save-to-path').value === arguments[0];", typed, limit=5)
                self.click("[data-action=run]")
                task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
                self.assertEqual(self.outcome(task_id), "succeeded")
                self.assertEqual(os.listdir(typed), ["b-k.txt"])
                self.assertEqual(sorted(os.listdir(default)), ["b.txt"])  # no old path with the typed one after it
                if d.execute_script("return !!document.querySelector('.task-result');"):
                    self.close_result()
        self.go_home()
        self.click("[data-action=clear-paths]")
        self.wait("return !!document.querySelector('[data-action=landing-files]');")

    def test_save_to_invalid_field_and_result_width(self):
        d = self.win.driver
        self.wait("return !!document.querySelector('[data-action=landing-files]');", limit=20)
        self.assertEqual(d.execute_script(
            "return getComputedStyle(document.documentElement).getPropertyValue('--animate-duration').trim();"), "0.8s")
        long_file = os.path.join(self.files, LONG_DIR, LONG_NAME)
        self.drop([long_file, os.path.join(self.files, "short", "b.txt")])
        self.wait("return document.querySelectorAll('.path-rows [data-path]').length === 2;")
        self.click(".starred-bar [data-function='file.e2e_form']")
        self.wait("return document.getElementById('input-save-to-path')?.value === arguments[0];",
                  os.path.dirname(long_file))

        # The browse button stands beside the field, and the clear button is seen and empties it.
        self.assertFalse(d.execute_script(
            "return document.getElementById('input-save-to-path').closest('[data-slot=input-wrapper]')"
            ".contains(document.querySelector('[data-action=browse-save-to]'));"))
        clear = self.wait("return document.querySelector('.save-to-field [data-slot=clear-button]');")
        # (it fades in once the field has a value)
        self.wait("return parseFloat(getComputedStyle(arguments[0]).opacity) > 0.5;", clear, limit=5)
        d.execute_script("arguments[0].click();", clear)
        self.wait("return document.getElementById('input-save-to-path').value === '';")

        # With the field empty the browse button is still there and fills it.
        self.click("[data-action=browse-save-to]")
        self.wait("return document.getElementById('input-save-to-path').value === arguments[0];", self.chosen)
        self.assertIn('"directory":true', self.win.log_text().replace(" ", ""))

        # A number past its bounds: the form's own notice, not the web view's validation.
        self.type_into("arg-count", "12")
        self.click("[data-action=run]")
        self.wait("return document.activeElement?.id === 'arg-count';")
        self.assertIn("Invalid input, please check the format.", " ".join(self.toasts()))
        self.assertEqual(d.execute_script("return location.pathname;"), "/")

        # Corrected, the task runs; its result view fits the window, long paths shortened with a tooltip.
        self.type_into("arg-count", "3")
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id), "succeeded")
        self.wait("return document.querySelectorAll('.task-details tbody tr').length === 2;")
        self.shot("result-long-paths")
        width = d.execute_script("return window.innerWidth;")
        self.assertLessEqual(width, 800)
        sizes = d.execute_script(
            "const dialog = document.querySelector('.task-result').closest('[role=dialog]');"
            "const table = document.querySelector('.task-details table');"
            "return [document.documentElement.scrollWidth, dialog.getBoundingClientRect().right,"
            " table.scrollWidth, table.parentElement.clientWidth];")
        self.assertLessEqual(sizes[0], width, sizes)
        self.assertLessEqual(sizes[1], width, sizes)
        self.assertLessEqual(sizes[2], sizes[3], sizes)
        titles = d.execute_script(
            "return [...document.querySelectorAll('.task-details .path-text')].map((e) => [e.title, e.textContent]);")
        long_rows = [t for t in titles if LONG_NAME in t[0]]
        self.assertEqual(len(long_rows), 2, titles)  # its source and its target
        for full, shown in long_rows:
            self.assertIn("…", shown)
            self.assertLess(len(shown), len(full))
            self.assertTrue(full.endswith(shown.split("…")[1]))


if __name__ == "__main__":
    unittest.main()
