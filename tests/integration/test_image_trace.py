"""file.image_to_svg through qm-invoke: the SVG written, the scaled size,
the "ignored" answer, folders created and refused paths."""

import json
import os
import re
import struct
import subprocess
import zlib

from PIL import Image
from qm import QM_INVOKE, SandboxCase, invoke, run


def write_png(path, width, height, square=(4, 4, 12, 12)):
    """White with a black square (left, top, right, bottom: the last row and column outside)."""
    img = Image.new("RGBA", (width, height), (255, 255, 255, 255))
    img.paste((0, 0, 0, 255), square)
    path.parent.mkdir(parents=True, exist_ok=True)
    img.save(path)
    return str(path)


def write_grey_png(path, width, height, block, inside=40, outside=200):
    """An 8-bit grey PNG of `outside` with a block of `inside` (left, top,
    right, bottom), its rows compressed one after another so that a picture
    far larger than the test's memory needs only a small file."""
    left, top, right, bottom = block
    plain = b"\0" + bytes([outside]) * width
    crossed = b"\0" + bytes([outside]) * left + bytes([inside]) * (right - left) + bytes([outside]) * (width - right)
    packer = zlib.compressobj(1)
    data = b"".join(packer.compress(crossed if top <= y < bottom else plain) for y in range(height)) + packer.flush()

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
                     + chunk(b"IDAT", data) + chunk(b"IEND", b""))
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

    def test_a_picture_too_large_to_convert_whole_is_traced(self):
        # 16384 x 8193 grey pixels decode to 128 MiB, inside the decoding
        # limit; as 8-bit RGBA they would need 512 MiB and more. The picture
        # is scaled down in its own layout, its block where it belongs, and
        # the process never holds much more than the decoded picture.
        src = write_grey_png(self.files / "big.png", 16384, 8193, (4096, 2048, 12288, 6144))
        out = self.files / "big.svg"
        request = json.dumps(invoke("file.image_to_svg", {"input_file": src, "output_file": str(out)}))
        # Run and reaped here, so that wait4 tells this process's peak memory.
        proc = subprocess.Popen([str(QM_INVOKE), "--keep-path"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=self.box.env())
        proc.stdin.write(request.encode() + b"\n")
        proc.stdin.close()
        answer = proc.stdout.read()
        proc.stdout.close()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(answer_of(json.loads(answer))["output_paths"], [str(out)])
        self.assertEqual(self.svg_size(out), (1024, 512))
        self.assertEqual(re.findall(r'fill="(#[0-9A-F]{6})" transform="translate\(([^)]*)\)"', out.read_text()),
                         [("#000000", "256,128")])
        decoded_kib = 16384 * 8193 // 1024
        self.assertLess(usage.ru_maxrss, decoded_kib + 128 * 1024)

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
