"""How a task's outcome reads in the task list, in the real window, with the
shipped functions: a preview says that nothing was changed (in its row and in
its result view), never points at a file it did not write and offers no button
to reveal one; a task whose every path was ignored is not a failure and says
that nothing was changed; a task with failed and successful paths says how many
failed, with a warning mark, never the success marks."""
import os
import unittest
import zipfile

import qm_window
from PIL import Image
from test_main_road import WindowSteps

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())

PREVIEW = "Preview: nothing was changed"
ALL_IGNORED = "Nothing was changed: every path was ignored"
TAKEN = "2023:07:14 10:11:12"
RENAMED = "2023-07-14_10-11-12.jpg"


def photo(path, date=None):
    """A small JPEG; with `date`, its EXIF data says it was taken then."""
    exif = Image.Exif()
    if date:
        exif[0x8769] = {0x9003: date}  # the EXIF block's DateTimeOriginal
    Image.new("RGB", (16, 12), (120, 80, 40)).save(path, exif=exif)


class TaskOutcomesTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-outcomes-", {})
        for folder in ("dated", "undated"):
            os.makedirs(os.path.join(cls.files, folder))
        photo(os.path.join(cls.files, "dated", "IMG_001.jpg"), TAKEN)
        photo(os.path.join(cls.files, "undated", "a.jpg"))
        photo(os.path.join(cls.files, "undated", "b.jpg"))
        os.makedirs(os.path.join(cls.files, "zips"))
        with zipfile.ZipFile(os.path.join(cls.files, "zips", "pack.zip"), "w") as z:
            z.writestr("a.txt", "A")
        with open(os.path.join(cls.files, "zips", "fake.zip"), "w") as f:
            f.write("not an archive")
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"})

    def rename_by_date(self, paths, preview):
        """Runs the function on the paths, its result view open: the task's id and outcome."""
        self.select(paths, "file.rename_by_date")
        self.set_switch(preview)
        return self.run_and_see_result()

    def run_and_see_result(self):
        """Runs the open form and waits for the task's result view: the task's id and outcome."""
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        outcome = self.outcome(task_id)
        self.wait("return document.querySelector('.task-details tbody tr');")
        # A check that fails leaves the view open; the next task would not open its own.
        self.addCleanup(lambda: self.win.driver.execute_script("return !!document.querySelector('.task-result');")
                        and self.close_result())
        return task_id, outcome

    def row(self, task_id):
        return self.win.driver.execute_script(
            "const row = document.querySelector(`[data-task-id='${arguments[0]}']`);"
            "const button = row.querySelector('[data-action=open-result]');"
            "return {text: row.innerText, dest: row.querySelector('.task-dest')?.textContent ?? null,"
            " colour: [...button.classList].find((c) => /^text-(danger|warning|success)$/.test(c)),"
            " icon: button.querySelector('svg').getAttribute('class') ?? ''};", task_id)

    def result_view(self):
        return self.win.driver.execute_script(
            "const view = document.querySelector('.task-result');"
            "return {text: view.innerText, large_check: !!view.querySelector('svg[width=\"64\"]'),"
            " locate_buttons: view.querySelectorAll('.task-details [aria-label=locate]').length};")

    def test_a_preview_says_so_and_a_run_shows_its_file(self):
        self.wait("return !!document.querySelector('[data-action=landing-files]');")
        original = os.path.join(self.files, "dated", "IMG_001.jpg")

        task_id, outcome = self.rename_by_date([original], preview=True)
        self.assertEqual(outcome, "succeeded")
        view = self.result_view()
        self.assertIn(PREVIEW, view.get("text"))
        self.assertFalse(view.get("large_check"))
        # The details still show what a run would write, marked with the plain check, with nothing to reveal.
        self.assertEqual(view.get("locate_buttons"), 0)
        rows = self.details()
        self.assertEqual(rows, [["ok", original.replace(self.win.home, "~"), True]])
        self.assertIn(RENAMED, self.win.driver.execute_script(
            "return document.querySelector('.task-details .detail-targets').textContent;"))
        self.shot("preview-result")
        self.close_result()
        row = self.row(task_id)
        self.assertIsNone(row.get("dest"))  # no link to a file that does not exist
        self.assertIn(PREVIEW, row.get("text"))
        self.assertEqual(os.listdir(os.path.dirname(original)), ["IMG_001.jpg"])

        # The real run: the new name as the row's destination, the large check mark, no word of a preview.
        task_id, outcome = self.rename_by_date([original], preview=False)
        self.assertEqual(outcome, "succeeded")
        view = self.result_view()
        self.assertTrue(view.get("large_check"))
        self.assertNotIn(PREVIEW, view.get("text"))
        self.assertEqual(view.get("locate_buttons"), 1)
        self.close_result()
        self.wait("return !!document.querySelector(`[data-task-id='${arguments[0]}'] .task-dest`);", task_id)
        row = self.row(task_id)
        self.assertTrue(row.get("dest").endswith(RENAMED), row)
        self.assertNotIn(PREVIEW, row.get("text"))
        self.assertEqual(os.listdir(os.path.dirname(original)), [RENAMED])
        self.shot("preview-and-run-rows")

    def test_two_undated_photos_are_not_a_failure_and_say_nothing_changed(self):
        undated = os.path.join(self.files, "undated")
        paths = [os.path.join(undated, "a.jpg"), os.path.join(undated, "b.jpg")]
        task_id, outcome = self.rename_by_date(paths, preview=False)
        self.assertEqual([row[0] for row in self.details()], ["ignored", "ignored"])
        self.assertEqual(outcome, "succeeded")
        view = self.result_view()
        self.assertNotIn("The task failed", view.get("text"))
        self.assertIn(ALL_IGNORED, view.get("text"))
        self.assertFalse(view.get("large_check"))
        self.shot("all-ignored-result")
        self.close_result()
        row = self.row(task_id)
        self.assertIn(ALL_IGNORED, row.get("text"))
        self.assertEqual(row.get("colour"), "text-success")
        self.assertEqual(sorted(os.listdir(undated)), ["a.jpg", "b.jpg"])

    def test_partly_failed_unpacking_says_how_many_failed(self):
        """One good archive and one damaged one: the task is not failed, but neither its row nor its result view
        greets it as a success; both say how many paths failed."""
        zips = os.path.join(self.files, "zips")
        self.select([os.path.join(zips, "pack.zip"), os.path.join(zips, "fake.zip")], "file.unzip")
        task_id, outcome = self.run_and_see_result()
        self.assertEqual(outcome, "succeeded")
        self.assertEqual(sorted((status, source.split("/")[-1]) for status, source, _ in self.details()),
                         [("error", "fake.zip"), ("ok", "pack.zip")])
        view = self.result_view()
        self.assertIn("1 of 2 failed", view.get("text"))
        self.assertFalse(view.get("large_check"))
        self.shot("partly-failed-result")
        self.close_result()
        row = self.row(task_id)
        self.assertIn("1 of 2 failed", row.get("text"))
        self.assertIsNone(row.get("dest"))
        # A warning mark: neither the success's check nor the failure's red mark.
        self.assertEqual(row.get("colour"), "text-warning")
        self.assertIn("triangle", row.get("icon"))
        self.shot("partly-failed-row")
        with open(os.path.join(zips, "pack", "a.txt")) as f:
            self.assertEqual(f.read(), "A")


if __name__ == "__main__":
    unittest.main()
