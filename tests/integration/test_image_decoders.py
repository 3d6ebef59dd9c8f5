"""The image loader's decoders (build/qm-decode) against Pillow as the
reference decoder: the extension table with its other names, the forms of
BMP and TIFF that were refused or mis-coloured, and files cut short, which
every decoder must refuse as truncated."""

import io
import pathlib
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from PIL import Image

from image_fixtures import (bmp_indexed, exr, farbfeld, hdr, ico_bitmap, pillow_bytes, qoi, rle4, rle8, sample)
from qm import BUILD_DIR

QM_DECODE = BUILD_DIR / "qm-decode"
PNGSUITE = pathlib.Path(__file__).resolve().parents[1] / "data" / "pngsuite" / "png"

PALETTE = [(i * 37 % 256, i * 91 % 256, 255 - i * 13 % 256) for i in range(16)]
# Rows that give run-length coding both runs and stored stretches.
INDICES = [[(x // 5 + y) % 16 if (x // 5 + y) % 2 == 0 else (x * 3 + y) % 16 for x in range(13)] for y in range(7)]


def every_format():
    """(name, bytes) of a 16 x 12 picture in every format of the table."""
    img = sample()
    rgb = img.convert("RGB")
    return [
        ("a.png", pillow_bytes(img, "PNG")),
        ("a.jpeg", pillow_bytes(rgb, "JPEG", quality=95)),
        ("a.jpg", pillow_bytes(rgb, "JPEG", quality=95)),
        ("a.tiff", pillow_bytes(img, "TIFF")),
        ("a.tif", pillow_bytes(img, "TIFF", compression="tiff_lzw")),
        ("a.webp", pillow_bytes(img, "WEBP", lossless=True)),
        ("a.exr", exr(img)),
        ("a.bmp", pillow_bytes(rgb, "BMP")),
        ("rle8.bmp", bmp_indexed(13, 7, PALETTE, [rle8(INDICES)], 8, compression=1)),
        ("rle4.bmp", bmp_indexed(13, 7, PALETTE, [rle4(INDICES)], 4, compression=2)),
        ("a.gif", pillow_bytes(rgb.quantize(64), "GIF")),
        ("a.hdr", hdr(img)),
        ("a.tga", pillow_bytes(img, "TGA")),
        ("rle.tga", pillow_bytes(img, "TGA", compression="tga_rle")),
        ("a.qoi", qoi(img)),
        ("a.ico", pillow_bytes(sample(16, 16), "ICO", sizes=[(16, 16)])),
        ("bitmap.ico", ico_bitmap(img)),
        ("bitmap24.ico", ico_bitmap(img, bits=24)),
        ("a.pnm", pillow_bytes(rgb, "PPM")),
        ("a.dds", pillow_bytes(img, "DDS")),
        ("a.farbfeld", farbfeld(img)),
    ]


class DecoderTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="qm-decode-"))
        self.addCleanup(shutil.rmtree, self.dir)

    def decode(self, name, data):
        """(width, height, RGBA bytes) or the loader's error text."""
        path = self.dir / name
        path.write_bytes(data)
        proc = subprocess.run([str(QM_DECODE), str(path)], capture_output=True, timeout=60)
        if proc.returncode != 0:
            return proc.stderr.decode().rstrip("\n")
        head, _, pixels = proc.stdout.partition(b"\n")
        width, height, _layout = map(int, head.split())
        return width, height, pixels

    def assert_like_pillow(self, name, data, tolerance=0):
        decoded = self.decode(name, data)
        self.assertIsInstance(decoded, tuple, f"{name}: {decoded}")
        width, height, pixels = decoded
        reference = Image.open(io.BytesIO(data)).convert("RGBA")
        self.assertEqual((width, height), reference.size, name)
        ours, theirs = pixels, reference.tobytes()
        worst = max(abs(a - b) for a, b in zip(ours, theirs))
        self.assertLessEqual(worst, tolerance, f"{name}: pixels differ from Pillow's by up to {worst}")


class ExtensionTableTest(DecoderTest):
    def test_other_names_of_jpeg_and_tiff_load_and_nothing_else_is_added(self):
        img = sample()
        jpeg = pillow_bytes(img.convert("RGB"), "JPEG", quality=95)
        tiff = pillow_bytes(img, "TIFF")
        for name, data in [("photo.jpg", jpeg), ("IMAGE.JPG", jpeg), ("photo.JPEG", jpeg), ("scan.tif", tiff),
                           ("SCAN.TIF", tiff), ("scan.TIFF", tiff)]:
            with self.subTest(name=name):
                self.assert_like_pillow(name, data, tolerance=2 if "J" in name.upper() else 0)
        for name, ext in [("x.ppm", "ppm"), ("x.PGM", "PGM"), ("x.pbm", "pbm"), ("x.pam", "pam"), ("x.ff", "ff"),
                          ("x.jfif", "jfif"), ("x.jpe", "jpe"), ("README", "")]:
            with self.subTest(name=name):
                self.assertEqual(self.decode(name, pillow_bytes(img.convert("RGB"), "PPM")),
                                 "Unsupported image format: " + ext)
        # The extension names the decoder: PNG bytes under a jpg name are not JPEG.
        self.assertTrue(self.decode("png.jpg", pillow_bytes(img, "PNG")).startswith("JPEG: "))


class PixelsTest(DecoderTest):
    def test_every_format_pillow_reads_gives_its_pixels(self):
        for name, data in every_format():
            if name.endswith((".exr", ".hdr", ".qoi", ".farbfeld")) or name == "rle4.bmp":
                continue  # Pillow has no decoder for these (nor a right one for RLE4: below)
            with self.subTest(name=name):
                self.assert_like_pillow(name, data, tolerance=2 if name.endswith((".jpeg", ".jpg")) else 0)

    def test_top_down_and_run_length_bmp(self):
        rgb = sample(13, 7, alpha=False)
        stored = [bytes(r[i] << 4 | (r[i + 1] if i + 1 < len(r) else 0) for i in range(0, len(r), 2)) for r in INDICES]
        # Pillow 9.4 misreads RLE4: our RLE4 file must give what Pillow reads from the same rows stored plainly.
        rle4_file = bmp_indexed(13, 7, PALETTE, [rle4(INDICES)], 4, compression=2)
        plain = Image.open(io.BytesIO(bmp_indexed(13, 7, PALETTE, stored, 4))).convert("RGBA")
        self.assertEqual(self.decode("rle4.bmp", rle4_file), (13, 7, plain.tobytes()))
        # A move (4 right, 2 up), a line end, a stored stretch, the end mark: the pixels passed over
        # take the first colour. Pillow 9.4 refuses moves: compared with the same pixels stored plainly.
        moved = bmp_indexed(13, 7, PALETTE, [bytes([5, 3, 0, 2, 4, 2, 2, 5, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1])], 8, 1)
        rows = [[0] * 13 for _ in range(7)]
        rows[0][:5] = [3] * 5
        rows[2][9:11] = [5, 5]
        rows[3][:3] = [1, 2, 3]
        plain = Image.open(io.BytesIO(bmp_indexed(13, 7, PALETTE, [bytes(r) for r in rows], 8))).convert("RGBA")
        self.assertEqual(self.decode("moved.bmp", moved), (13, 7, plain.tobytes()))
        cases = [
            ("rle8.bmp", bmp_indexed(13, 7, PALETTE, [rle8(INDICES)], 8, compression=1)),
            ("top-down 4-bit.bmp", bmp_indexed(13, 7, PALETTE, stored[::-1], 4, top_down=True)),
            ("top-down 8-bit.bmp", bmp_indexed(13, 7, PALETTE, [bytes(r) for r in INDICES], 8, top_down=True)),
        ]
        # 24-bit rows stored top first: Pillow's bottom-up file with its rows reversed and the height negated.
        bottom_up = pillow_bytes(rgb, "BMP")
        stride = (13 * 3 + 3) // 4 * 4
        rows = [bottom_up[54 + i * stride:54 + (i + 1) * stride] for i in range(7)]
        top_down = bytearray(bottom_up[:54] + b"".join(reversed(rows)))
        top_down[22:26] = (-7).to_bytes(4, "little", signed=True)
        cases.append(("top-down 24-bit.bmp", bytes(top_down)))
        for name, data in cases:
            with self.subTest(name=name):
                self.assert_like_pillow(name, data)
        self.assertEqual(self.decode("rgb.bmp", bytes(top_down))[2], rgb.convert("RGBA").tobytes())

    def test_tiff_colours_are_not_premultiplied(self):
        img = Image.new("RGBA", (3, 2), (200, 100, 50, 128))
        img.putpixel((1, 0), (10, 250, 90, 1))
        img.putpixel((2, 1), (255, 255, 255, 0))
        for compression in ("raw", "tiff_lzw"):
            with self.subTest(compression=compression):
                data = pillow_bytes(img, "TIFF", compression=compression)
                self.assert_like_pillow(f"alpha-{compression}.tiff", data)
                self.assertEqual(self.decode("a.tiff", data)[2][:4], bytes([200, 100, 50, 128]))


class TruncatedFilesTest(DecoderTest):
    def test_every_format_refuses_a_file_cut_short(self):
        for name, data in every_format():
            with self.subTest(name=name):
                whole = self.decode(name, data)
                self.assertIsInstance(whole, tuple, f"{name}: {whole}")
            for part in (1, 2):
                cut = data[:len(data) * part // 3]
                with self.subTest(name=name, kept=f"{part}/3"):
                    error = self.decode(name, cut)
                    self.assertIsInstance(error, str, f"{name} cut to {len(cut)} of {len(data)} bytes decoded")
                    self.assertIn("truncated", error)

    def test_fax_coded_tiff_whose_strip_ends_early(self):
        # libtiff's fax decoder fills the rows past the end of the coded data with white.
        img = Image.new("1", (64, 40), 1)
        for y in range(40):
            img.putpixel((y, y), 0)
        tiff = bytearray(pillow_bytes(img, "TIFF", compression="group4"))
        self.assertIsInstance(self.decode("fax.tiff", bytes(tiff)), tuple)
        ifd = int.from_bytes(tiff[4:8], "little")
        for i in range(int.from_bytes(tiff[ifd:ifd + 2], "little")):
            entry = ifd + 2 + 12 * i
            if int.from_bytes(tiff[entry:entry + 2], "little") == 279:  # StripByteCounts
                kind = int.from_bytes(tiff[entry + 2:entry + 4], "little")
                width = 2 if kind == 3 else 4
                count = int.from_bytes(tiff[entry + 8:entry + 8 + width], "little")
                tiff[entry + 8:entry + 8 + width] = (count // 3).to_bytes(width, "little")
        self.assertEqual(self.decode("fax-cut.tiff", bytes(tiff)), "TIFF: truncated file")

    def test_stored_pixels_are_counted_before_decoding(self):
        # 45 bytes whose header declares 21572 x 8264 pixels of 24 bits.
        tga = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + (21572).to_bytes(2, "little") + \
            (8264).to_bytes(2, "little") + bytes([24, 0]) + bytes(27)
        started = time.monotonic()
        self.assertEqual(self.decode("huge.tga", tga),
                         "TGA: truncated file: 45 bytes, where a whole file of 21572 x 8264 pixels has at least 534813042")
        bmp = bytearray(pillow_bytes(sample(4, 4, alpha=False), "BMP"))
        bmp[18:26] = (20000).to_bytes(4, "little") + (8000).to_bytes(4, "little")
        error = self.decode("huge.bmp", bytes(bmp))
        self.assertTrue(error.startswith("BMP: truncated file: 48 bytes of pixels, where 20000 x 8000"), error)
        # A TIFF of stored samples listing one strip of 96 bytes for 6 x 3866628 pixels.
        tiff = bytearray(pillow_bytes(sample(6, 4), "TIFF"))
        ifd = int.from_bytes(tiff[4:8], "little")
        for i in range(int.from_bytes(tiff[ifd:ifd + 2], "little")):
            entry = ifd + 2 + 12 * i
            if int.from_bytes(tiff[entry:entry + 2], "little") in (257, 278):  # ImageLength, RowsPerStrip
                tiff[entry + 2:entry + 12] = struct.pack("<HII", 4, 1, 3866628)  # one LONG
        self.assertEqual(self.decode("huge.tiff", bytes(tiff)), "TIFF: truncated file: %d bytes, where 6 x 3866628 "
                         "stored pixels need at least 92799072" % len(tiff))
        self.assertLess(time.monotonic() - started, 60)  # only a bound on a hang: no pixels are decoded


class PngSuiteTest(DecoderTest):
    def test_broken_files_say_what_is_wrong(self):
        for name, error in [("xhdn0g08", "PNG: checksum mismatch in the IHDR chunk (the header)"),
                            ("xdtn0g01", "PNG: no image data (no IDAT chunk)")]:
            with self.subTest(name=name):
                self.assertEqual(self.decode(name + ".png", (PNGSUITE / f"{name}.png").read_bytes()), error)

    def test_grey_with_alpha_loads(self):
        for name in ("basn4a08", "basn4a16"):
            with self.subTest(name=name):
                self.assert_like_pillow(name + ".png", (PNGSUITE / f"{name}.png").read_bytes(), tolerance=1)


if __name__ == "__main__":
    unittest.main()
