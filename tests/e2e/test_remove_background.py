"""Removing backgrounds from the shipped function's form in the real window,
with a tiny model of known answer installed as the tool's model file."""
import json
import os
import sys
import unittest

import qm_window
from PIL import Image
from test_main_road import WindowSteps

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from rmbg_models import bands_plane, plane_model  # noqa: E402

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())


class RemoveBackgroundTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-rmbg-", {"pictures/notes.txt": "not a picture"})
        pictures = os.path.join(cls.files, "pictures")
        Image.new("RGB", (40, 30), (200, 30, 30)).save(os.path.join(pictures, "red.png"))
        Image.new("RGB", (20, 60), (30, 30, 200)).save(os.path.join(pictures, "blue.webp"), lossless=True)
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"})
        model = os.path.join(cls.win.data, "Quillmarsh", "models", "briaai_rmbg", "model.onnx")
        os.makedirs(os.path.dirname(model))
        with open(model, "wb") as f:
            f.write(plane_model(bands_plane((0.0, 1.0))))  # top half background, bottom half kept

    def test_results_beside_the_pictures(self):
        pictures = os.path.join(self.files, "pictures")
        self.wait("return !!document.querySelector('[data-action=landing-files]');")
        self.select([pictures], "file.image.remove_background")
        # The results go to the pictures' own folder unless another is chosen.
        self.wait("return document.getElementById('input-save-to-path')?.value === arguments[0];", pictures)
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id, limit=60), "succeeded")
        rows = sorted((status, source.split("/")[-1]) for status, source, _ in self.details())
        self.assertEqual(rows, [("ignored", "notes.txt"), ("ok", "blue.webp"), ("ok", "red.png")])
        self.shot("remove-background-results")

        for name, size, colour in (("red", (40, 30), (200, 30, 30)), ("blue", (20, 60), (30, 30, 200))):
            with Image.open(os.path.join(pictures, f"{name}-no-background.png")) as cut:
                self.assertEqual((cut.mode, cut.size), ("RGBA", size))
                w, h = size
                self.assertEqual(cut.getpixel((w // 2, 0)), (*colour, 0))
                self.assertEqual(cut.getpixel((w // 2, h - 1)), (*colour, 255))
        self.close_result()


    def test_a_picture_the_loader_refuses_is_not_offered(self):
        """".ppm" is not among the loader's formats: the function is not offered for it (its row would only
        fail)."""
        refused = os.path.join(self.files, "refused")
        os.makedirs(refused)
        Image.new("RGB", (8, 8), (10, 20, 30)).save(os.path.join(refused, "grey.ppm"))
        # The catalogue's lists follow the loader's table, which branch decoders brings along with "jpg".
        probe_jpg = os.path.join(self.files, "probe.jpg")
        Image.new("RGB", (8, 8)).save(probe_jpg)
        probe = self.win.invoke("action_call", {"action": "file.image_to_svg", "params": json.dumps(
            {"input_file": probe_jpg, "output_file": os.path.join(self.files, "probe.svg")})})
        if "Unsupported image format: jpg" in probe[1]:
            self.skipTest("waits for the loader's table and the catalogue lists of branch decoders: " + probe[1])
        self.go_home()
        if self.rows():
            self.click("[data-action=clear-paths]")
        self.drop([os.path.join(refused, "grey.ppm")])
        self.wait("return !!document.querySelector(\".starred-bar [data-function='file.copy_to_dir']\");", limit=20)
        self.assertFalse(self.win.driver.execute_script(
            "return !!document.querySelector(\".starred-bar [data-function='file.image.remove_background']\");"))
        self.click("[data-action=clear-paths]")
        self.wait("return !!document.querySelector('[data-action=landing-files]');")


if __name__ == "__main__":
    unittest.main()
