"""file.image_to_svg through qm-invoke: the SVG written, the scaled size,
the "ignored" answer, folders created and refused paths."""

import json
import re

from PIL import Image
from qm import SandboxCase, invoke, run


def write_png(path, width, height, square=(4, 4, 12, 12)):
    """White with a black square (left, top, right, bottom: the last row and column outside)."""
    img = Image.new("RGBA", (width, height), (255, 255, 255, 255))
    img.paste((0, 0, 0, 255), square)
    path.parent.mkdir(parents=True, exist_ok=True)
    img.save(path)
    return str(path)


def answer_of(line):
    assert "ok" in line, line
    return json.loads(line["ok"])


class ImageToSvgTest(SandboxCase):
    def svg_size(self, path):
        m = re.search(r'<svg version="1.1" xmlns="http://www.w3.org/2000/svg" width="(\d+)" height="(\d+)">',
                      path.read_text())
        return (int(m.group(1)), int(m.group(2)))

    def test_trace_into_a_new_folder_in_colour_or_black_and_white(self):
        src = write_png(self.files / "in" / "a.png", 16, 16)
        bw_out = self.files / "out" / "deep" / "b.txt"
        colour_out = self.files / "out" / "c.svg"
        answers = run(self.box, [
            invoke("file.image_to_svg", {"input_file": src, "output_file": str(bw_out)}),
            invoke("file.image_to_svg", {"input_path": src, "output_path": str(colour_out), "color_colorful": True}),
        ])
        bw = answer_of(answers[0])
        self.assertEqual(bw, {"content": str(bw_out), "message": "", "output_paths": [str(bw_out)], "status": "ok"})
        self.assertEqual(answer_of(answers[1])["output_paths"], [str(colour_out)])
        bw_paths = re.findall(r'<path d="[^"]*" fill="(#[0-9A-F]{6})" transform="translate\(([^)]*)\)"/>',
                              bw_out.read_text())
        self.assertEqual(bw_paths, [("#000000", "4,4")])
        colour_fills = re.findall(r'fill="(#[0-9A-F]{6})"', colour_out.read_text())
        self.assertEqual(colour_fills, ["#FFFFFF", "#000000"])
        self.assertTrue(bw_out.read_text().endswith("</svg>\n"))

    def test_large_images_are_traced_at_1024_on_the_longer_side(self):
        cases = [((3000, 2000), (1024, 683)), ((500, 2000), (256, 1024)), ((300, 200), (300, 200))]
        requests, outputs = [], []
        for (w, h), _ in cases:
            src = write_png(self.files / f"{w}x{h}.png", w, h, (0, 0, w // 2, h // 2))
            out = self.files / f"{w}x{h}.svg"
            outputs.append(out)
            requests.append(invoke("file.image_to_svg", {"input_file": src, "output_file": str(out)}))
        answers = run(self.box, requests, timeout=300)
        for (size, expected), out, answer in zip(cases, outputs, answers):
            answer_of(answer)
            self.assertEqual(self.svg_size(out), expected, size)

    def test_equal_extensions_are_ignored_and_write_nothing(self):
        src = write_png(self.files / "a.PNG", 16, 16)
        out = self.files / "sub" / "b.png"
        answers = run(self.box, [invoke("file.image_to_svg", {"input_file": src, "output_file": str(out)})])
        self.assertEqual(answer_of(answers[0]), {
            "content": None, "message": "Source and target format are the same", "output_paths": [],
            "status": "ignored"})
        self.assertFalse((self.files / "sub").exists())

    def test_refused_inputs(self):
        src = write_png(self.files / "a.png", 16, 16)
        out = self.files / "never.svg"
        answers = run(self.box, [
            # Cut at the NUL, these would name a.png and never.svg.
            invoke("file.image_to_svg", {"input_file": src + "\0/x.png", "output_file": str(out)}),
            invoke("file.image_to_svg", {"input_file": src, "output_file": str(out) + "\0x"}),
            invoke("file.image_to_svg", {"input_file": str(self.files / "gone.png"), "output_file": str(out)}),
            invoke("file.image_to_svg", {"input_file": str(self.files / "a.jpg"), "output_file": str(out)}),
            invoke("file.image_to_svg", {"output_file": str(out)}),
        ])
        self.assertEqual(answers[0], {"err": f'`input_file` holds a NUL character: "{src}\\u{{0}}/x.png"'})
        self.assertEqual(answers[1], {"err": f'`output_file` holds a NUL character: "{out}\\u{{0}}x"'})
        self.assertEqual(answers[2], {"err": "File does not exist: " + str(self.files / "gone.png")})
        self.assertEqual(answers[3], {"err": "File does not exist: " + str(self.files / "a.jpg")})
        self.assertEqual(answers[4], {"err": "Missing parameter: input_file"})
        self.assertEqual(sorted(p.name for p in self.files.iterdir()), ["a.png"])
