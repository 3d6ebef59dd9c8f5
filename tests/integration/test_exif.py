"""EXIF dates through "file.exif.get": fixtures written by exiftool into JPEG,
PNG, TIFF and WebP, and a HEIF file whose Exif item we place ourselves."""

import json
import shutil
import struct
import subprocess
import unittest

from qm import SandboxCase, invoke, run

try:
    from PIL import Image
except ImportError:  # Debian's python3-pil
    Image = None


def exiftool(path, *args):
    subprocess.run(["exiftool", "-q", "-overwrite_original", *args, str(path)], check=True)


def box(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body


def full_box(kind, version, body):
    return box(kind, bytes([version, 0, 0, 0]) + body)


def heif_with_exif(tiff, iloc_version=1):
    """ftyp, meta (hdlr, pitm, iinf with an image item and an Exif item, iloc), mdat holding the Exif item."""
    exif_item = struct.pack(">I", 6) + b"Exif\0\0" + tiff
    ftyp = box(b"ftyp", b"heic" + b"\0\0\0\0" + b"mif1heic")
    hdlr = full_box(b"hdlr", 0, b"\0\0\0\0pict" + b"\0" * 12 + b"\0")
    pitm = full_box(b"pitm", 0, struct.pack(">H", 1))
    infe1 = full_box(b"infe", 2, struct.pack(">HH", 1, 0) + b"hvc1" + b"\0")
    infe2 = full_box(b"infe", 2, struct.pack(">HH", 2, 0) + b"Exif" + b"\0")
    iinf = full_box(b"iinf", 0, struct.pack(">H", 2) + infe1 + infe2)

    def iloc(offset):
        items = b""
        for item_id, off, length in ((1, offset + len(exif_item), 4), (2, offset, len(exif_item))):
            items += struct.pack(">H", item_id)
            if iloc_version >= 1:
                items += struct.pack(">H", 0)
            items += struct.pack(">HHII", 0, 1, off, length)
        return full_box(b"iloc", iloc_version, bytes([0x44, 0x00]) + struct.pack(">H", 2) + items)

    meta_len = len(full_box(b"meta", 0, hdlr + pitm + iinf + iloc(0)))
    data_at = len(ftyp) + meta_len + 8
    meta = full_box(b"meta", 0, hdlr + pitm + iinf + iloc(data_at))
    return ftyp + meta + box(b"mdat", exif_item + b"\0\0\0\0")


def tiff_block_of(jpeg):
    """The TIFF block of a JPEG's APP1 Exif segment."""
    data = jpeg.read_bytes()
    at = data.index(b"Exif\0\0")
    length = struct.unpack(">H", data[at - 2:at])[0]
    return data[at + 6:at - 2 + length]


@unittest.skipUnless(Image and shutil.which("exiftool"), "needs python3-pil and exiftool")
class ExifTest(SandboxCase):
    def image(self, name, date=None, raw=False):
        path = self.files / name
        Image.new("RGB", (8, 8), (10, 20, 30)).save(path)
        if date is not None:
            exiftool(path, f"-DateTimeOriginal{'#' if raw else ''}={date}")
        return path

    def exif(self, params):
        return run(self.box, [invoke("file.exif.get", params)])[0]

    def test_dates_in_every_container(self):
        dated = {ext: self.image(f"photo.{ext}", "2023:07:14 10:11:12") for ext in ("jpg", "png", "tiff", "webp")}
        jpeg = dated["jpg"]
        heic = self.files / "photo.heic"
        heic.write_bytes(heif_with_exif(tiff_block_of(jpeg)))
        heic0 = self.files / "photo-v0.heic"
        heic0.write_bytes(heif_with_exif(tiff_block_of(jpeg), iloc_version=0))
        blank = self.image("blank.jpg", "    :  :     :  :  ", raw=True)
        odd = self.image("odd.jpg", 'garbage "x"\u00e9', raw=True)
        no_date = self.image("nodate.jpg", None)
        exiftool(no_date, "-Make=Test")
        plain_png = self.image("plain.png")
        text = self.files / "notes.txt"
        text.write_text("not an image")

        tags = ["DateTimeOriginal"]
        cases = [  # params, expected content or error
            *[({"input_file": str(p), "tags": tags}, {"DateTimeOriginal": "2023-07-14 10:11:12"})
              for p in [*dated.values(), heic, heic0]],
            ({"file": str(jpeg), "tags": ["DateTimeOriginal", "DateTimeOriginal"]}, {"DateTimeOriginal": "2023-07-14 10:11:12"}),
            ({"input_file": str(jpeg), "tags": []}, {}),
            ({"input_file": str(blank), "tags": tags}, {"DateTimeOriginal": "unknown"}),
            ({"input_file": str(odd), "tags": tags}, {"DateTimeOriginal": '"garbage \\"x\\"\\xc3\\xa9"'}),
            ({"input_file": str(jpeg), "tags": ["Make"]}, "Tag Make not supported"),
            ({"input_file": str(jpeg), "tags": [1]}, "Invalid tag name"),
            ({"input_file": str(jpeg), "tags": ["DateTimeOriginal", 1]}, "Invalid tag name"),
            ({"input_file": str(self.files / "missing.jpg")}, "Missing tags parameter"),
            ({"input_file": str(jpeg), "tags": "DateTimeOriginal"}, "Missing tags parameter"),
            ({"input_path": str(jpeg), "tags": tags}, "Missing parameter: input_file"),
            ({"input_file": str(self.files / "missing.jpg"), "tags": tags}, "No such file or directory (os error 2)"),
            ({"input_file": str(no_date), "tags": tags}, "No DateTimeOriginal field found"),
            ({"input_file": str(text), "tags": tags}, "Unknown image format"),
            ({"input_file": str(plain_png), "tags": tags}, "No Exif data found"),
        ]
        for params, expected in cases:
            with self.subTest(params=params):
                answer = self.exif(params)
                if isinstance(expected, str):
                    self.assertEqual(answer, {"err": expected})
                else:
                    self.assertEqual(json.loads(answer["ok"])["content"], expected)

    def test_damaged_heif_is_refused(self):
        jpeg = self.image("photo.jpg", "2023:07:14 10:11:12")
        good = heif_with_exif(tiff_block_of(jpeg))
        for name, data in [("cut", good[:len(good) // 2]), ("huge box", good[:24] + struct.pack(">I", 0xFFFFFF00) + good[28:])]:
            with self.subTest(name):
                path = self.files / "bad.heic"
                path.write_bytes(data)
                answer = self.exif({"input_file": str(path), "tags": ["DateTimeOriginal"]})
                self.assertIn("err", answer)


if __name__ == "__main__":
    unittest.main()
