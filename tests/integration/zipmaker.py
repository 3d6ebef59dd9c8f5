"""A small ZIP writer for the unpacking tests: every field is ours to choose
(raw name bytes, method, flags, sizes, CRC-32, ZIP64 records), so damaged and
unusual archives can be written on purpose."""

import struct
import zlib
from dataclasses import dataclass, field


@dataclass
class Entry:
    name: bytes
    data: bytes = b""           # the content the entry declares (size and CRC-32 come from it)
    payload: bytes = None       # the bytes stored; `data` itself when None (method 0)
    method: int = 0
    flags: int = 0
    external: int = 0           # external attributes (Unix mode in the high 16 bits)
    crc: int = None             # overrides the CRC-32 of `data`
    size: int = None            # overrides the declared size
    local_signature: int = 0x04034B50
    zip64: bool = False         # sizes and offset in the ZIP64 extra field
    descriptor: bool = False    # sizes and CRC-32 in a data descriptor after the data (flag bit 3)
    offset: int = None          # the central record points here, and no local record of its own is written

    def crc_and_size(self):
        return (zlib.crc32(self.data) if self.crc is None else self.crc), (len(self.data) if self.size is None else self.size)


def local_record(e):
    """The entry's local header, its stored bytes and its data descriptor."""
    payload = e.data if e.payload is None else e.payload
    crc, size = e.crc_and_size()
    flags, head = e.flags, (crc, min(len(payload), 0xFFFFFFFF), min(size, 0xFFFFFFFF))
    if e.descriptor:
        flags, head = flags | 8, (0, 0, 0)
    out = struct.pack("<IHHHHHIIIHH", e.local_signature, 20, flags, e.method, 0, 0x21, *head, len(e.name), 0)
    out += e.name + payload
    if e.descriptor:
        out += struct.pack("<IIQQ" if e.zip64 else "<IIII", 0x08074B50, crc, len(payload), size)
    return out


def build(entries, zip64_end=False, prefix=b""):
    """The archive's bytes. `prefix` goes before the archive (as a self-extractor's program)."""
    out = bytearray()
    central = bytearray()
    for e in entries:
        payload = e.data if e.payload is None else e.payload
        crc, size = e.crc_and_size()
        offset = len(out) if e.offset is None else e.offset
        if e.offset is None:
            out += local_record(e)
        extra = b""
        c_size, c_comp, c_off = size, len(payload), offset
        if e.zip64:
            extra = struct.pack("<HHQQQ", 1, 24, size, len(payload), offset)
            c_size = c_comp = c_off = 0xFFFFFFFF
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, e.flags | (8 if e.descriptor else 0), e.method, 0, 0x21, crc,
                               c_comp, c_size, len(e.name), len(extra), 0, 0, 0, e.external, c_off)
        central += e.name + extra
    dir_offset = len(out)
    out += central
    count = len(entries)
    if zip64_end:
        record_at = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 0x031E, 45, 0, 0, count, count, len(central), dir_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, record_at, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), dir_offset, 0)
    return prefix + bytes(out)


def deflated(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()
