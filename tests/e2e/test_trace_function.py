"""The shipped "Image to SVG" function in the real window: a folder traced in
colour, then one image in black and white into the same folder; the SVG
files checked on disk."""
import os
import re
import unittest

import qm_window
from PIL import Image, ImageDraw
from test_main_road import WindowSteps

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())


class TraceFunctionTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-trace-", {"pictures/notes.txt": "not an image"})
        img = Image.new("RGB", (64, 64), (255, 255, 255))
        draw = ImageDraw.Draw(img)
        draw.rectangle([8, 8, 23, 23], fill=(0, 0, 0))        # 16 x 16 black square
        draw.ellipse([32, 28, 56, 52], fill=(220, 30, 30))    # red disc: not ink (red 220)
        img.save(os.path.join(cls.files, "pictures", "shapes.png"))
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"})

    def run_trace(self, paths, colour, shot):
        self.select(paths, "file.image.to_svg")
        pictures = os.path.join(self.files, "pictures")
        self.wait("return document.getElementById('input-save-to-path')?.value === arguments[0];", pictures)
        self.set_switch(colour)
        self.shot(shot + "-form")
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id, limit=60), "succeeded")
        rows = sorted((status, source.split("/")[-1]) for status, source, _ in self.details())
        self.shot(shot + "-results")
        self.close_result()
        return rows

    def fills(self, name):
        with open(os.path.join(self.files, "pictures", name)) as f:
            text = f.read()
        self.assertTrue(text.startswith('<?xml version="1.0" encoding="UTF-8"?>\n'))
        self.assertIn(' width="64" height="64">\n', text)
        self.assertTrue(text.endswith("</svg>\n"))
        return re.findall(r'fill="(#[0-9A-F]{6})" transform="translate\(([^)]*)\)"', text)

    def test_colour_then_black_and_white(self):
        pictures = os.path.join(self.files, "pictures")
        self.wait("return !!document.querySelector('[data-action=landing-files]');")

        # The folder in colour (the switch's default): white under the disc and the square.
        rows = self.run_trace([pictures], True, "trace-colour")
        self.assertEqual(rows, [("ignored", "notes.txt"), ("ok", "shapes.png")])
        shapes = self.fills("shapes.svg")
        self.assertEqual([fill for fill, _ in shapes], ["#FFFFFF", "#DC1E1E", "#000000"])
        self.assertEqual((shapes[0][1], shapes[2][1]), ("0,0", "8,8"))

        # The image alone in black and white: the square only, under a free name.
        rows = self.run_trace([os.path.join(pictures, "shapes.png")], False, "trace-bw")
        self.assertEqual(rows, [("ok", "shapes.png")])
        self.assertEqual(sorted(os.listdir(pictures)), ["notes.txt", "shapes-1.svg", "shapes.png", "shapes.svg"])
        self.assertEqual(self.fills("shapes-1.svg"), [("#000000", "8,8")])


if __name__ == "__main__":
    unittest.main()
