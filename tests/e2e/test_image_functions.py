"""The shipped image functions from their forms in the real window: PNG files
optimised in place and into a folder, SVG files rendered as PNG."""
import filecmp
import os
import shutil
import unittest

import qm_window
from PIL import Image, ImageChops
from test_main_road import WindowSteps

display = None
SUITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "pngsuite", "png")
DRAWING = """<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">
<rect width="20" height="20" fill="red"/><rect x="20" width="20" height="20" fill="blue"/>
<text x="2" y="15" font-size="12" font-family="sans-serif">Hi</text></svg>"""


setUpModule, tearDownModule = qm_window.display_for_module(globals())


def same_pixels(a, b):
    with Image.open(a) as x, Image.open(b) as y:
        if x.size != y.size:
            return False
        x, y = x.convert("RGBA"), y.convert("RGBA")
        return ImageChops.difference(x, y).getbbox() is None and list(x.getdata()) == list(y.getdata())


class ImageFunctionsTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-images-", {"pictures/notes.txt": "not a picture", "drawings/logo.svg": DRAWING})
        pictures = os.path.join(cls.files, "pictures")
        originals = os.path.join(cls.files, "originals")
        os.makedirs(originals)
        for name in ("basn6a16.png", "basn2c08.png"):
            shutil.copyfile(os.path.join(SUITE, name), os.path.join(pictures, name))
            shutil.copyfile(os.path.join(SUITE, name), os.path.join(originals, name))
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"})

    def run_form(self):
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id, limit=60), "succeeded")
        self.wait("return document.querySelector('.task-details tbody tr');")
        return self.win.driver.execute_script(
            "return [...document.querySelectorAll('.task-details tbody tr')].map((r) =>"
            " [r.dataset.status, r.querySelector('.detail-source').textContent,"
            "  r.querySelector('.detail-targets').textContent, r.querySelector('.detail-message').textContent]);")

    def test_1_optimise_into_a_folder_then_in_place(self):
        pictures = os.path.join(self.files, "pictures")
        originals = os.path.join(self.files, "originals")
        out = os.path.join(self.files, "smaller")
        os.makedirs(out)
        self.wait("return !!document.querySelector('[data-action=landing-files]');")

        # Into a folder: switching "in place" off shows the folder chooser.
        self.select([pictures], "file.image.png_optimize")
        self.assertFalse(self.win.driver.execute_script("return !!document.getElementById('input-save-to-path');"))
        self.click("#file_function-form input[role=switch], #file_function-form input[type=checkbox]")
        self.type_into("input-save-to-path", out)
        rows = self.run_form()
        self.assertEqual(sorted((r[0], r[1].split("/")[-1]) for r in rows), [("ok", "basn2c08.png"), ("ok", "basn6a16.png")])
        for row in rows:
            self.assertRegex(row[3], r"^\d+(\.\d)?\s(B|KB) → \d+(\.\d)?\s(B|KB) \(-\d+(\.\d)?%\)$")
        for name in ("basn6a16.png", "basn2c08.png"):
            self.assertLess(os.path.getsize(os.path.join(out, name)), os.path.getsize(os.path.join(pictures, name)))
            self.assertTrue(same_pixels(os.path.join(out, name), os.path.join(originals, name)), name)
            self.assertTrue(filecmp.cmp(os.path.join(pictures, name), os.path.join(originals, name), shallow=False))
        self.shot("png-optimize-into-folder")
        self.close_result()

        # In place: the same files get smaller, nothing else appears beside them.
        self.select([pictures], "file.image.png_optimize")
        rows = self.run_form()
        self.assertEqual(len(rows), 2)
        for name in ("basn6a16.png", "basn2c08.png"):
            self.assertLess(os.path.getsize(os.path.join(pictures, name)), os.path.getsize(os.path.join(originals, name)))
            self.assertTrue(same_pixels(os.path.join(pictures, name), os.path.join(originals, name)), name)
        self.assertEqual(sorted(os.listdir(pictures)), ["basn2c08.png", "basn6a16.png", "notes.txt"])
        self.shot("png-optimize-in-place")
        self.close_result()

    def test_2_svg_to_png_with_a_width(self):
        drawing = os.path.join(self.files, "drawings", "logo.svg")
        out = os.path.join(self.files, "rendered")
        os.makedirs(out)
        self.select([drawing], "file.image.svg_to_png")
        self.type_into("arg-width", "80")
        self.type_into("input-save-to-path", out)
        rows = self.run_form()
        self.assertEqual([(r[0], r[1].split("/")[-1], r[2].split("/")[-1]) for r in rows], [("ok", "logo.svg", "logo.png")])
        with Image.open(os.path.join(out, "logo.png")) as png:
            self.assertEqual((png.mode, png.size), ("RGBA", (80, 20)))  # width given, own height kept
            self.assertEqual(png.getpixel((79, 19)), (0, 0, 255, 255))
            self.assertEqual(png.getpixel((30, 19)), (255, 0, 0, 255))
            # The text is drawn: dark pixels inside the red square's area.
            self.assertTrue(any(sum(png.getpixel((x, y))[:3]) < 200 for x in range(2, 40) for y in range(3, 16)))
        self.shot("svg-to-png")
        self.close_result()


if __name__ == "__main__":
    unittest.main()
