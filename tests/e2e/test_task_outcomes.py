"""How a task's outcome reads in the task list, in the real window, with the
shipped "Rename photos by date": a preview says that nothing was changed (in
its row and in its result view) and never points at a file it did not write;
a task whose every path was ignored is not a failure."""
import os
import unittest

import qm_window
from PIL import Image
from test_main_road import WindowSteps

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())

PREVIEW = "Preview: nothing was changed"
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
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"})

    def rename_by_date(self, paths, preview):
        """Runs the function on the paths, its result view open: the task's id and outcome."""
        self.select(paths, "file.rename_by_date")
        self.set_switch(preview)
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        outcome = self.outcome(task_id)
        self.wait("return document.querySelector('.task-details tbody tr');")
        return task_id, outcome

    def row(self, task_id):
        return self.win.driver.execute_script(
            "const row = document.querySelector(`[data-task-id='${arguments[0]}']`);"
            "return {text: row.innerText, dest: row.querySelector('.task-dest')?.textContent ?? null,"
            " failed_mark: !!row.querySelector('[data-action=open-result].text-danger')};", task_id)

    def result_view(self):
        return self.win.driver.execute_script(
            "const view = document.querySelector('.task-result');"
            "return {text: view.innerText, large_check: !!view.querySelector('svg[width=\"64\"]')};")

    def test_a_preview_says_so_and_a_run_shows_its_file(self):
        self.wait("return !!document.querySelector('[data-action=landing-files]');")
        original = os.path.join(self.files, "dated", "IMG_001.jpg")

        task_id, outcome = self.rename_by_date([original], preview=True)
        self.assertEqual(outcome, "succeeded")
        view = self.result_view()
        self.assertIn(PREVIEW, view.get("text"))
        self.assertFalse(view.get("large_check"))
        # The details still show what a run would write, marked with the plain check.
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
        self.close_result()
        self.wait("return !!document.querySelector(`[data-task-id='${arguments[0]}'] .task-dest`);", task_id)
        row = self.row(task_id)
        self.assertTrue(row.get("dest").endswith(RENAMED), row)
        self.assertNotIn(PREVIEW, row.get("text"))
        self.assertEqual(os.listdir(os.path.dirname(original)), [RENAMED])
        self.shot("preview-and-run-rows")

    def test_two_undated_photos_are_not_a_failure(self):
        undated = os.path.join(self.files, "undated")
        paths = [os.path.join(undated, "a.jpg"), os.path.join(undated, "b.jpg")]
        task_id, outcome = self.rename_by_date(paths, preview=False)
        self.assertEqual([row[0] for row in self.details()], ["ignored", "ignored"])
        self.assertEqual(outcome, "succeeded")
        self.assertNotIn("The task failed", self.result_view().get("text"))
        self.close_result()
        self.assertFalse(self.row(task_id).get("failed_mark"))
        self.assertEqual(sorted(os.listdir(undated)), ["a.jpg", "b.jpg"])


if __name__ == "__main__":
    unittest.main()
