"""The shipped "Unpack ZIP archives" function in the real window: two archives
unpacked into a chosen folder, one of them beside a folder of its name that
must be left alone; the files checked on disk."""
import os
import unittest
import zipfile

import qm_window
from test_main_road import WindowSteps

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())


class UnzipFunctionTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-unzip-", {"out/photos/kept.txt": "already here", "in/notes.txt": "not an archive"})
        archives = {"in/photos.zip": {"a.txt": "A", "sub/b.txt": "B"}, "in/Docs.ZIP": {"c.txt": "C"}}
        for name, members in archives.items():
            with zipfile.ZipFile(os.path.join(cls.files, name), "w", zipfile.ZIP_DEFLATED) as z:
                for member, text in members.items():
                    z.writestr(member, text * 1000)
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"})

    def test_unpack_into_folders_of_their_own(self):
        out = os.path.join(self.files, "out")
        self.wait("return !!document.querySelector('[data-action=landing-files]');")
        self.select([os.path.join(self.files, "in")], "file.unzip")
        self.type_into("input-save-to-path", out)
        self.shot("unzip-form")
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id, limit=30), "succeeded")
        rows = sorted((status, source.split("/")[-1]) for status, source, _ in self.details())
        self.shot("unzip-results")
        self.assertEqual(rows, [("ignored", "notes.txt"), ("ok", "Docs.ZIP"), ("ok", "photos.zip")])
        self.close_result()

        self.assertEqual(sorted(os.listdir(out)), ["Docs", "photos", "photos-1"])
        self.assertEqual(os.listdir(os.path.join(out, "photos")), ["kept.txt"])
        with open(os.path.join(out, "photos-1", "sub", "b.txt")) as f:
            self.assertEqual(f.read(), "B" * 1000)
        with open(os.path.join(out, "Docs", "c.txt")) as f:
            self.assertEqual(f.read(), "C" * 1000)


if __name__ == "__main__":
    unittest.main()
