"""The shipped image functions are offered for exactly the extensions their
commands read: for every extension a function lists, and for the names of
pictures it does not list, a small picture is made and the function's command
is run on it through build/qm-invoke."""

import json
import re
import shutil
import subprocess
import unittest

from image_fixtures import exr, farbfeld, hdr, pillow_bytes, qoi, sample
from qm import BUILD_DIR, SandboxCase, action_call, invoke, run_in_turn
from rmbg_models import bands_plane, plane_model

SHIPPED = BUILD_DIR / "resources" / "functions"
NODE = shutil.which("node")
IMAGE_COMMANDS = ("file.image_to_svg", "file.image.remove_background", "file.image.png_optimize", "file.svg_to_png")


def picture(ext):
    """A small picture in the format that `ext` names, or None for a name of no format."""
    img = sample(12, 10)
    rgb = img.convert("RGB")
    made = {
        "png": lambda: pillow_bytes(img, "PNG"),
        "jpeg": lambda: pillow_bytes(rgb, "JPEG"),
        "jpg": lambda: pillow_bytes(rgb, "JPEG"),
        "jpe": lambda: pillow_bytes(rgb, "JPEG"),
        "jfif": lambda: pillow_bytes(rgb, "JPEG"),
        "tiff": lambda: pillow_bytes(img, "TIFF"),
        "tif": lambda: pillow_bytes(img, "TIFF"),
        "bmp": lambda: pillow_bytes(rgb, "BMP"),
        "dib": lambda: pillow_bytes(rgb, "BMP"),
        "gif": lambda: pillow_bytes(rgb.quantize(16), "GIF"),
        "webp": lambda: pillow_bytes(img, "WEBP", lossless=True),
        "tga": lambda: pillow_bytes(img, "TGA"),
        "qoi": lambda: qoi(img),
        "ico": lambda: pillow_bytes(sample(16, 16), "ICO", sizes=[(16, 16)]),
        "hdr": lambda: hdr(img),
        "exr": lambda: exr(img),
        "dds": lambda: pillow_bytes(img, "DDS"),
        "pnm": lambda: pillow_bytes(rgb, "PPM"),
        "ppm": lambda: pillow_bytes(rgb, "PPM"),
        "pgm": lambda: pillow_bytes(img.convert("L"), "PPM"),
        "pbm": lambda: pillow_bytes(img.convert("1"), "PPM"),
        "pam": lambda: b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x10\x20\x30",
        "farbfeld": lambda: farbfeld(img),
        "ff": lambda: farbfeld(img),
        "svg": lambda: b'<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6"><rect width="8" height="6"/></svg>',
    }.get(ext)
    return made() if made else None


def image_functions():
    """{entry folder: (command, listed plain extensions)} of the shipped functions that run an image command."""
    found = {}
    for config in sorted((SHIPPED / "files").glob("*/config.json")):
        worker = (config.parent / "worker.js").read_text()
        commands = [c for c in IMAGE_COMMANDS if f'"{c}"' in worker]
        if commands:
            listed = json.loads(config.read_text())["matches"]["extensions"]
            found[config.parent.name] = (commands[0], {e for e in listed if re.fullmatch(r"[a-z0-9]+", e)})
    return found


class ShippedImageFunctionsTest(SandboxCase):
    def test_each_function_lists_exactly_what_its_command_reads(self):
        functions = image_functions()
        self.assertEqual({command for command, _ in functions.values()}, set(IMAGE_COMMANDS))
        model = self.box.app_data / "models" / "briaai_rmbg" / "model.onnx"
        model.parent.mkdir(parents=True)
        model.write_bytes(plane_model(bands_plane()))
        names = {ext for _, listed in functions.values() for ext in listed} | {
            "png", "jpeg", "jpg", "jpe", "jfif", "tiff", "tif", "bmp", "dib", "gif", "webp", "tga", "qoi", "ico",
            "hdr", "exr", "dds", "pnm", "ppm", "pgm", "pbm", "pam", "farbfeld", "ff", "svg"}
        pictures = {}
        for ext in sorted(names):
            data = picture(ext)
            self.assertIsNotNone(data, f"no picture is made for the listed extension {ext}")
            pictures[ext] = self.files / f"picture.{ext}"
            pictures[ext].write_bytes(data)
        for entry, (command, listed) in functions.items():
            with self.subTest(entry=entry):
                requests = [action_call("load.tools")]
                for ext, path in sorted(pictures.items()):
                    out = self.files / entry / f"out-{ext}.{'png' if command != 'file.image_to_svg' else 'svg'}"
                    out.parent.mkdir(exist_ok=True)
                    requests.append(invoke(command, {"input_file": str(path), "output_file": str(out)}))
                answers = run_in_turn(self.box, requests, timeout=300)[1:]
                read = {ext for ext, answer in zip(sorted(pictures), answers)
                        if "ok" in answer and json.loads(answer["ok"])["status"] == "ok"}
                self.assertEqual(sorted(listed), sorted(read), f"{entry} ({command})")

    def test_selections_are_offered_the_image_functions(self):
        loader_functions = {"file.image.to_svg", "file.image.remove_background"}
        cases = [(["a.jpg"], True), (["B.JPG"], True), (["scan.tif"], True), (["a.jpg", "c.png", "d.webp"], True),
                 (["x.farbfeld"], True), (["x.ppm"], False), (["x.ff"], False), (["a.jpg", "x.ppm"], False)]
        for names, offered in cases:
            with self.subTest(names=names):
                paths = []
                for name in names:
                    (self.files / name).write_bytes(b"x")
                    paths.append(str(self.files / name))
                answers = run_in_turn(self.box, [action_call("load.file.functions"),
                                                 action_call("path.parse_for_task", {"input_paths": paths})])
                found = set(json.loads(answers[1]["ok"])["content"]["file_functions"]["names"])
                if offered:
                    self.assertLessEqual(loader_functions, found)
                else:
                    self.assertFalse(loader_functions & found, found)

    @unittest.skipUnless(NODE, "node is not installed")
    def test_the_scripts_pass_over_what_the_loader_functions_do_not_list(self):
        script = (SHIPPED / "_utils" / "file.js").read_text() + "\nconsole.log(JSON.stringify([...IMAGE_EXTENSIONS]));"
        shared = set(json.loads(subprocess.run([NODE, "-e", script], capture_output=True, text=True,
                                               check=True).stdout))
        for entry, (command, listed) in image_functions().items():
            if command in ("file.image_to_svg", "file.image.remove_background"):
                with self.subTest(entry=entry):
                    self.assertEqual(shared, listed)
                    self.assertIn("IMAGE_EXTENSIONS.has(", (SHIPPED / "files" / entry / "worker.js").read_text())


if __name__ == "__main__":
    unittest.main()
