"""The shipped "Image to SVG" function in the real window: a folder traced in
colour, then one image in black and white into the same folder; pictures of
two folders traced beside themselves; photos named .jpg and .JPG; the SVG
files checked on disk."""
import json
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


    def test_pictures_of_two_folders_beside_themselves(self):
        """The Save to folder left at its default (the first picture's folder) stands for "beside each picture"."""
        left, right = os.path.join(self.files, "left"), os.path.join(self.files, "right")
        for folder, name in ((left, "one.png"), (right, "two.png")):
            os.makedirs(folder)
            Image.new("RGB", (16, 16), (0, 0, 0)).save(os.path.join(folder, name))
        self.select([os.path.join(left, "one.png"), os.path.join(right, "two.png")], "file.image.to_svg")
        self.wait("return document.getElementById('input-save-to-path')?.value === arguments[0];", left)
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id, limit=60), "succeeded")
        self.close_result()
        self.assertEqual(sorted(os.listdir(left)), ["one.png", "one.svg"])
        self.assertEqual(sorted(os.listdir(right)), ["two.png", "two.svg"])

    def test_save_to_typed_equal_to_the_default_gathers_the_drawings(self):
        """A folder typed by hand is used even when it is the default's text: both photos' drawings go there.
        Left at its default, each drawing goes beside its own photo."""
        photos_a, photos_b = os.path.join(self.files, "photosA"), os.path.join(self.files, "photosB")
        img = Image.new("RGB", (32, 32), (255, 255, 255))
        ImageDraw.Draw(img).ellipse([4, 4, 27, 27], fill=(220, 30, 30))
        for folder, name in ((photos_a, "red circle.jpg"), (photos_b, "BLUE.JPG")):
            os.makedirs(folder)
            img.save(os.path.join(folder, name), format="JPEG", quality=95)
        paths = [os.path.join(photos_a, "red circle.jpg"), os.path.join(photos_b, "BLUE.JPG")]
        listing = lambda: (sorted(os.listdir(photos_a)), sorted(os.listdir(photos_b)))
        save_to = "return document.getElementById('input-save-to-path')?.value === arguments[0];"

        for typed, expected in ((False, (["red circle.jpg", "red circle.svg"], ["BLUE.JPG", "BLUE.svg"])),
                                (True, (["BLUE.svg", "red circle.jpg", "red circle.svg"], ["BLUE.JPG"]))):
            for folder, name in ((photos_a, "red circle.svg"), (photos_b, "BLUE.svg")):
                if os.path.exists(os.path.join(folder, name)):
                    os.unlink(os.path.join(folder, name))
            self.select(paths, "file.image.to_svg")
            self.wait(save_to, photos_a)
            if typed:
                # Cleared with its button, then typed as a person does.
                clear = self.wait("return document.querySelector('.save-to-field [data-slot=clear-button]');")
                self.win.driver.execute_script("arguments[0].click();", clear)
                self.wait(save_to, "")
                self.win.driver.find_element("id", "input-save-to-path").send_keys(photos_a)
                self.wait(save_to, photos_a)
            self.click("[data-action=run]")
            task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
            self.assertEqual(self.outcome(task_id, limit=60), "succeeded")
            self.close_result()
            self.assertEqual(listing(), expected, "typed" if typed else "left at its default")

    def test_photos_named_jpg_are_offered_and_traced(self):
        """What cameras write: "photo.jpg" and "IMAGE.JPG"."""
        photos = os.path.join(self.files, "photos")
        os.makedirs(photos)
        img = Image.new("RGB", (32, 32), (255, 255, 255))
        ImageDraw.Draw(img).rectangle([8, 8, 23, 23], fill=(0, 0, 0))
        for name in ("photo.jpg", "IMAGE.JPG"):
            img.save(os.path.join(photos, name), format="JPEG", quality=95)
        probe = self.win.invoke("action_call", {"action": "file.image_to_svg", "params": json.dumps(
            {"input_file": os.path.join(photos, "photo.jpg"), "output_file": os.path.join(self.files, "probe.svg")})})
        if "Unsupported image format: jpg" in probe[1]:
            self.skipTest("waits for the image loader's \"jpg\" (branch decoders): " + probe[1])
        paths = [os.path.join(photos, "photo.jpg"), os.path.join(photos, "IMAGE.JPG")]
        self.select(paths, "file.image.to_svg")
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id, limit=60), "succeeded")
        self.assertEqual(sorted((status, source.split("/")[-1]) for status, source, _ in self.details()),
                         [("ok", "IMAGE.JPG"), ("ok", "photo.jpg")])
        self.close_result()
        self.assertEqual(sorted(os.listdir(photos)), ["IMAGE.JPG", "IMAGE.svg", "photo.jpg", "photo.svg"])
        for name in ("IMAGE.svg", "photo.svg"):
            with open(os.path.join(photos, name)) as f:
                self.assertIn(' width="32" height="32">', f.read())


if __name__ == "__main__":
    unittest.main()
