"""The shipped regular-expression rename, clear by pattern, split and join
functions in the real window: each previewed where it has a preview, then run,
and the outcome checked on disk."""
import os
import unittest

import qm_window
from test_main_road import WindowSteps

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())


class PatternsAndPartsTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-patterns-", {
            "photos/IMG_0042.jpeg": "a", "photos/IMG_7.png": "b", "photos/notes.txt": "c",
            "clear/a.tmp": "1", "clear/keep.txt": "2", "clear/sub/b.tmp": "3", "clear/cache/c.txt": "4",
            "outside/o.tmp": "5",
        })
        os.symlink(os.path.join(cls.files, "outside"), os.path.join(cls.files, "clear", "link-to-outside"))
        with open(os.path.join(cls.files, "data.bin"), "wb") as f:
            f.write(bytes(range(256)) * 10000)  # 2,560,000 bytes: three parts of 1 MiB at most
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"})

    def run_function(self, paths, function, fields, preview=None, shot=None):
        """Selects the paths, fills the form and runs it: the sorted (status, source) rows of the result."""
        self.select(paths, function)
        for field, text in fields.items():
            self.type_into(field, text)
        if preview is not None:
            self.set_switch(preview)
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id, limit=60), "succeeded")
        rows = sorted((status, source) for status, source, _ in self.details())
        self.messages = self.win.driver.execute_script(
            "return [...document.querySelectorAll('.task-details .detail-message')].map((m) => m.textContent);")
        if shot:
            self.shot(shot)
        self.close_result()
        return rows

    def relative(self, rows, folder):
        base = os.path.join(self.files, folder)
        return [(status, os.path.relpath(source, base)) for status, source in rows]

    def test_1_rename_with_a_regular_expression(self):
        self.wait("return !!document.querySelector('[data-action=landing-files]');")
        photos = os.path.join(self.files, "photos")
        paths = [os.path.join(photos, n) for n in ("IMG_0042.jpeg", "IMG_7.png", "notes.txt")]
        fields = {"arg-pattern": r"^IMG_(\d+)[.](\w+)$", "arg-new_name": "photo-{1}.{2}"}
        rows = self.run_function(paths, "file.rename_regex", fields, preview=True, shot="rename-regex-preview")
        self.assertEqual(self.relative(rows, "photos"),
                         [("ignored", "notes.txt"), ("ok", "IMG_0042.jpeg"), ("ok", "IMG_7.png")])
        self.assertEqual(self.messages.count("Preview only: nothing was changed"), 2)  # not read as a rename
        self.assertEqual(sorted(os.listdir(photos)), ["IMG_0042.jpeg", "IMG_7.png", "notes.txt"])

        rows = self.run_function(paths, "file.rename_regex", fields, preview=False)
        self.assertEqual([status for status, _ in rows], ["ignored", "ok", "ok"])
        self.assertEqual(sorted(os.listdir(photos)), ["notes.txt", "photo-0042.jpeg", "photo-7.png"])
        with open(os.path.join(photos, "photo-0042.jpeg")) as f:
            self.assertEqual(f.read(), "a")

    def test_2_clear_by_pattern_preview_then_run(self):
        clear = os.path.join(self.files, "clear")
        fields = {"arg-name_pattern": "[.]tmp$", "arg-path_pattern": "/cache/"}
        preview = self.run_function([clear], "file.clear_pattern", fields, preview=True, shot="clear-preview")
        listed = [source for status, source in self.relative(preview, "clear") if status == "ok"]
        self.assertEqual(listed, ["a.tmp", "cache/c.txt", "sub/b.tmp"])  # nothing behind the folder link
        self.assertTrue(os.path.exists(os.path.join(clear, "a.tmp")))

        run = self.run_function([clear], "file.clear_pattern", fields, preview=False)
        removed = [source for status, source in self.relative(run, "clear") if status == "ok"]
        self.assertEqual(removed, listed)
        left = sorted(os.path.relpath(os.path.join(d, n), clear)
                      for d, dirs, files in os.walk(clear) for n in dirs + files)
        self.assertEqual(left, ["cache", "keep.txt", "link-to-outside", "sub"])
        self.assertTrue(os.path.exists(os.path.join(self.files, "outside", "o.tmp")))

    def test_3_split_then_join(self):
        data = os.path.join(self.files, "data.bin")
        with open(data, "rb") as f:
            original = f.read()
        rows = self.run_function([data], "file.split", {"arg-chunk_mib": "1"}, shot="split-results")
        self.assertEqual(rows, [("ok", data)])
        parts = sorted(n for n in os.listdir(self.files) if n.startswith("data.bin."))
        self.assertEqual(parts, ["data.bin.001", "data.bin.002", "data.bin.003"])
        self.assertEqual([os.path.getsize(os.path.join(self.files, p)) for p in parts], [1048576, 1048576, 462848])

        os.remove(data)
        first = os.path.join(self.files, "data.bin.001")
        rows = self.run_function([first], "file.join", {}, shot="join-results")
        self.assertEqual(rows, [("ok", first)])
        with open(data, "rb") as f:
            self.assertEqual(f.read(), original)


if __name__ == "__main__":
    unittest.main()
