"""Makes the bundle icons from the application's PNG icon:
32x32.png, 128x128.png, 128x128@2x.png (256 x 256), icon.icns and icon.ico.

    python3 make_icons.py SOURCE.png FOLDER
"""

import pathlib
import struct
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402


def png_bytes(source, size):
    scaled = source.scale_simple(size, size, GdkPixbuf.InterpType.HYPER)
    ok, data = scaled.save_to_bufferv("png", [], [])
    if not ok:
        raise SystemExit(f"cannot encode a {size} x {size} PNG")
    return data


def icns(images):
    # Apple icon file: "icns", the total length, then (type, length, PNG) entries.
    kinds = {32: b"icp5", 128: b"ic07", 256: b"ic08"}
    body = b"".join(kinds[size] + struct.pack(">I", 8 + len(data)) + data for size, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico(images):
    # Windows icon file holding PNG images: header, directory, images.
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory, blobs = b"", b""
    for size, data in images:
        edge = 0 if size >= 256 else size  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return header + directory + blobs


def main(source_path, folder):
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    source = GdkPixbuf.Pixbuf.new_from_file(source_path)
    images = [(size, png_bytes(source, size)) for size in (32, 128, 256)]
    pngs = dict(images)
    (folder / "32x32.png").write_bytes(pngs[32])
    (folder / "128x128.png").write_bytes(pngs[128])
    (folder / "128x128@2x.png").write_bytes(pngs[256])
    (folder / "icon.icns").write_bytes(icns(images))
    (folder / "icon.ico").write_bytes(ico(images))


if __name__ == "__main__":
    main(*sys.argv[1:3])
