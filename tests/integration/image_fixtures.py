"""Small pictures of every format of the image loader, made here: with Pillow
where it writes the format, by hand where it does not (OpenEXR, Radiance HDR,
QOI, farbfeld, run-length BMP)."""

import io
import struct
import zlib

from PIL import Image


def sample(width=16, height=12, alpha=True):
    """A picture whose every pixel differs, with varied alpha when asked."""
    img = Image.new("RGBA" if alpha else "RGB", (width, height))
    for y in range(height):
        for x in range(width):
            px = ((x * 16 + 7) % 256, (y * 21 + 3) % 256, (x * y * 5 + 40) % 256)
            img.putpixel((x, y), px + ((x * 17 + y * 11 + 60) % 256,) if alpha else px)
    return img


def pillow_bytes(img, fmt, **options):
    out = io.BytesIO()
    img.save(out, fmt, **options)
    return out.getvalue()


def farbfeld(img):
    img = img.convert("RGBA")
    out = bytearray(b"farbfeld" + struct.pack(">II", *img.size))
    for px in img.getdata():
        out += struct.pack(">4H", *(v * 257 for v in px))
    return bytes(out)


def qoi(img):
    """Every pixel as a QOI_OP_RGBA chunk: valid, if not small."""
    img = img.convert("RGBA")
    out = bytearray(b"qoif" + struct.pack(">IIBB", img.size[0], img.size[1], 4, 0))
    for px in img.getdata():
        out += bytes([0xFF, *px])
    return bytes(out + b"\0" * 7 + b"\1")


def hdr(img):
    """Flat RGBE pixels (no run-length coding)."""
    img = img.convert("RGB")
    head = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (img.size[1], img.size[0])
    body = bytearray()
    for r, g, b in img.getdata():
        # exponent 128 + 1: mantissas are the 8-bit values (value / 256 * 2)
        body += bytes([r | 1, g, b, 129])  # an odd red keeps the first bytes from reading as a run mark
    return head + bytes(body)


def exr(img):
    """One part, uncompressed scanlines of half-float B, G, R (alphabetical)."""
    img = img.convert("RGB")
    w, h = img.size

    def attr(name, kind, data):
        return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(data)) + data

    channels = b"".join(c + b"\0" + struct.pack("<iBBBBii", 1, 0, 0, 0, 0, 1, 1) for c in (b"B", b"G", b"R")) + b"\0"
    box = struct.pack("<iiii", 0, 0, w - 1, h - 1)
    header = (b"\x76\x2f\x31\x01" + struct.pack("<i", 2)
              + attr("channels", "chlist", channels)
              + attr("compression", "compression", b"\0")
              + attr("dataWindow", "box2i", box)
              + attr("displayWindow", "box2i", box)
              + attr("lineOrder", "lineOrder", b"\0")
              + attr("pixelAspectRatio", "float", struct.pack("<f", 1.0))
              + attr("screenWindowCenter", "v2f", struct.pack("<ff", 0, 0))
              + attr("screenWindowWidth", "float", struct.pack("<f", 1.0))
              + b"\0")
    px = list(img.getdata())
    lines = []
    for y in range(h):
        row = px[y * w:(y + 1) * w]
        data = b"".join(struct.pack("<%de" % w, *(p[c] / 255.0 for p in row)) for c in (2, 1, 0))
        lines.append(struct.pack("<ii", y, len(data)) + data)
    offsets = []
    at = len(header) + 8 * h
    for line in lines:
        offsets.append(at)
        at += len(line)
    return header + struct.pack("<%dQ" % h, *offsets) + b"".join(lines)


def bmp_indexed(width, height, palette, rows, bits, compression=0, top_down=False):
    """A BMP of palette indices: `rows` are the stored rows' bytes (padded here
    to 32 bits), or the run-length coded data when `compression` is 1 or 2."""
    data = b"".join(r + b"\0" * (-len(r) % 4) if compression == 0 else r for r in rows)
    colours = len(palette)
    table = b"".join(bytes([b, g, r, 0]) for r, g, b in palette)
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, compression,
                       len(data), 2835, 2835, colours, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + table + data


def rle8(rows):
    """Rows of palette indices (stored order) as RLE8, five pixels at a time:
    a run when they are equal, else a stored stretch (single pixels as runs of
    one); an end of line after each row, then the end mark."""
    out = bytearray()
    for row in rows:
        for s in range(0, len(row), 5):
            seg = row[s:s + 5]
            if len(set(seg)) == 1:
                out += bytes([len(seg), seg[0]])
            elif len(seg) < 3:
                for v in seg:
                    out += bytes([1, v])
            else:
                out += bytes([0, len(seg)]) + bytes(seg) + b"\0" * (len(seg) % 2)
        out += b"\0\0"
    return bytes(out + b"\0\1")


def rle4(rows):
    """As rle8 with 4-bit indices: a run repeats the pair of its first two
    pixels; a stored stretch holds two pixels a byte, padded to 16 bits."""
    out = bytearray()
    for row in rows:
        for s in range(0, len(row), 5):
            seg = row[s:s + 5]
            if all(v == seg[i % 2] for i, v in enumerate(seg)):
                out += bytes([len(seg), seg[0] << 4 | (seg[1] if len(seg) > 1 else 0)])
            elif len(seg) < 3:
                for v in seg:
                    out += bytes([1, v << 4])
            else:
                nib = seg + [0] * (len(seg) % 2)
                packed = bytes(nib[i] << 4 | nib[i + 1] for i in range(0, len(nib), 2))
                out += bytes([0, len(seg)]) + packed + b"\0" * (len(packed) % 2)
        out += b"\0\0"
    return bytes(out + b"\0\1")


def ico_bitmap(img, bits=32):
    """An icon of one entry stored as a bitmap (24 or 32 bits, bottom-up rows,
    height doubled for the transparency mask that follows, which masks the
    pixels whose alpha is below 128)."""
    img = img.convert("RGBA")
    w, h = img.size
    px = list(img.getdata())
    colour = bytearray()
    mask = bytearray()
    for y in reversed(range(h)):
        row = px[y * w:(y + 1) * w]
        line = b"".join(bytes([b, g, r, a] if bits == 32 else [b, g, r]) for r, g, b, a in row)
        colour += line + b"\0" * (-len(line) % 4)
        bits_row = bytearray((w + 31) // 32 * 4)
        for x, p in enumerate(row):
            if p[3] < 128:
                bits_row[x // 8] |= 0x80 >> (x % 8)
        mask += bits_row
    dib = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bits, 0, 0, 0, 0, 0, 0) + bytes(colour) + bytes(mask)
    return (struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, bits, len(dib), 22)
            + dib)
