"""ZIP unpacking through "zip.unzip_file": every method against 7zz's own
unpacking, entry names, damaged archives, and the output folder's links."""

import hashlib
import io
import json
import os
import pathlib
import random
import shutil
import stat
import struct
import subprocess
import unittest
import zipfile

import zipmaker
from qm import SandboxCase, invoke, run
from zipmaker import Entry


def unzip(box, archive, output_dir, **extra):
    params = {"input_file": str(archive), "output_dir": str(output_dir), **extra}
    return run(box, [invoke("zip.unzip_file", params)])[0]


def tree(folder):
    """{relative path: bytes or "dir"} of everything below `folder`."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for d in dirs:
            found[os.path.relpath(os.path.join(root, d), folder)] = "dir"
        for f in files:
            found[os.path.relpath(os.path.join(root, f), folder)] = pathlib.Path(root, f).read_bytes()
    return found


def quoted(path):
    return json.dumps(str(path))


def sevenzip(*args, cwd=None):
    subprocess.run(["7zz", *args], cwd=cwd, check=True, capture_output=True)


def raw_entry(archive, name):
    """The ZipInfo and the stored (compressed) bytes of one entry."""
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo(name)
    with open(archive, "rb") as f:
        f.seek(info.header_offset + 26)
        name_len, extra_len = struct.unpack("<HH", f.read(4))
        f.seek(info.header_offset + 30 + name_len + extra_len)
        return info, f.read(info.compress_size)


class UnzipCase(SandboxCase):
    def archive(self, name, data):
        path = self.files / name
        path.write_bytes(data)
        return path

    def assertFails(self, answer, text):
        self.assertEqual(answer, {"err": text})


class MethodsTest(UnzipCase):
    def source_tree(self):
        src = self.files / "src"
        (src / "sub" / "deeper").mkdir(parents=True)
        rnd = random.Random(7)
        block = rnd.randbytes(40 * 1024)
        # Repeats 40 KiB apart: only Deflate64's longer distances reach them.
        (src / "repeats.bin").write_bytes(block * 3)
        words = [rnd.choice(["alpha", "beta", "gamma", "delta", "\u00e9t\u00e9", "\u6c34"]) for _ in range(60000)]
        (src / "sub" / "text.txt").write_text(" ".join(words))
        (src / "sub" / "deeper" / "lines.txt").write_text("".join(f"line {i}\n" for i in range(30000)))
        (src / "empty.txt").write_bytes(b"")
        (src / "noise.bin").write_bytes(rnd.randbytes(300000))
        return src

    def test_every_method_unpacks_as_7zz_does(self):
        src = self.source_tree()
        cases = [("Copy",), ("Deflate",), ("Deflate", "-mx=1"), ("Deflate64",), ("BZip2",), ("LZMA",), ("LZMA:eos=off",)]
        for method, *more in cases:
            with self.subTest(method=method, options=more):
                archive = self.files / ("-".join([method, *more]).replace(":", "_").replace("=", "-") + ".zip")
                sevenzip("a", "-tzip", f"-mm={method}", *more, str(archive), ".", cwd=src)
                ours, theirs = self.files / ("ours-" + archive.stem), self.files / ("7zz-" + archive.stem)
                answer = unzip(self.box, archive, ours)
                self.assertIn("ok", answer, answer)
                sevenzip("x", str(archive), f"-o{theirs}")
                self.assertEqual(tree(ours), tree(theirs))
                self.assertEqual(tree(ours), tree(src))

        # The Deflate64 archive really holds a match longer than deflate allows.
        with zipfile.ZipFile(self.files / "Deflate64.zip") as z:
            info = z.getinfo("repeats.bin")
            self.assertEqual(info.compress_type, 9)
            self.assertLess(info.compress_size, 60 * 1024)
        with zipfile.ZipFile(self.files / "LZMA_eos-off.zip") as z:
            self.assertFalse(any(i.flag_bits & 2 for i in z.infolist() if i.compress_type == 14))

        # Each method's stream cut short, or its second half damaged, fails the copy.
        for method in ["Deflate", "Deflate64", "BZip2", "LZMA", "LZMA_eos-off"]:
            info, payload = raw_entry(self.files / f"{method}.zip", "sub/text.txt")
            data = (src / "sub" / "text.txt").read_bytes()
            half = len(payload) // 2
            for damage, cut in [("cut", payload[:half]), ("noise", payload[:half] + bytes(range(256)) * 4)]:
                with self.subTest(method=method, damage=damage):
                    entry = Entry(b"t.txt", data, payload=cut, method=info.compress_type, flags=info.flag_bits)
                    O = self.files / f"damaged-{method}-{damage}"
                    answer = unzip(self.box, self.archive("damaged.zip", zipmaker.build([entry])), O)
                    self.assertIn("err", answer)
                    self.assertTrue(answer["err"].startswith(f"Failed to copy file {quoted(O / 't.txt')}: InvalidArchive("),
                                    answer)

    def test_zstd_and_python_written_entries(self):
        text = "".join(f"zstd line {i}\n" for i in range(20000)).encode()
        frames = b"".join(subprocess.run(["zstd", "-q", "-c", f"-{level}"], input=part, capture_output=True,
                                         check=True).stdout for level, part in ((3, text[:50000]), (19, text[50000:])))
        entries = [Entry(b"z/two-frames.txt", text, payload=frames, method=93),
                   Entry(b"z/empty.txt", b"", payload=subprocess.run(["zstd", "-q", "-c"], input=b"",
                                                                     capture_output=True).stdout, method=93)]
        ours = self.files / "zstd-out"
        self.assertIn("ok", unzip(self.box, self.archive("z.zip", zipmaker.build(entries)), ours))
        self.assertEqual(tree(ours), {"z": "dir", "z/two-frames.txt": text, "z/empty.txt": b""})

        # Python's zipfile: LZMA with its end marker, bzip2, deflate, and data
        # descriptors (written to a stream that cannot seek back).
        class Unseekable(io.RawIOBase):
            def __init__(self):
                self.buf = bytearray()

            def writable(self):
                return True

            def write(self, b):
                self.buf += b
                return len(b)

        payloads = {f"py/{i}.txt": text[i * 1000:] for i in range(4)}
        sink = Unseekable()
        with zipfile.ZipFile(sink, "w") as z:
            for i, method in enumerate([zipfile.ZIP_LZMA, zipfile.ZIP_BZIP2, zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED]):
                info = zipfile.ZipInfo(f"py/{i}.txt")
                info.compress_type = method
                with z.open(info, "w", force_zip64=(i == 2)) as f:
                    f.write(payloads[info.filename])
        with zipfile.ZipFile(io.BytesIO(bytes(sink.buf))) as z:
            self.assertTrue(all(i.flag_bits & 8 for i in z.infolist()))
        ours = self.files / "py-out"
        self.assertIn("ok", unzip(self.box, self.archive("py.zip", bytes(sink.buf)), ours))
        self.assertEqual(tree(ours), {"py": "dir", **payloads})

    def test_zip64_records_and_a_program_before_the_archive(self):
        entries = [Entry(b"big/one.txt", b"one" * 1000, payload=zipmaker.deflated(b"one" * 1000), method=8, zip64=True),
                   Entry(b"big/two.txt", b"two", zip64=True)]
        for name, data in [("zip64.zip", zipmaker.build(entries, zip64_end=True)),
                           ("sfx.zip", zipmaker.build(entries, zip64_end=True, prefix=b"#!/bin/sh\nexit 0\n" * 50)),
                           ("sfx32.zip", zipmaker.build([Entry(b"big/two.txt", b"two")], prefix=b"MZ" * 999))]:
            with self.subTest(name):
                ours = self.files / ("out-" + name)
                self.assertIn("ok", unzip(self.box, self.archive(name, data), ours))
                self.assertEqual((ours / "big" / "two.txt").read_bytes(), b"two")


class NamesTest(UnzipCase):
    def test_names_become_safe_paths_below_the_output_folder(self):
        archive = self.files / "names.zip"
        with zipfile.ZipFile(archive, "w") as z:
            for name in ["../../etc/x", "/abs/x", "p/../q", "a\\b\\c.txt", "./d/", "x/y.txt", "../", "m//n/./o"]:
                z.writestr(zipfile.ZipInfo(name), "" if name.endswith("/") else name)
        out = self.files / "O"
        answer = unzip(self.box, archive, out)
        self.assertEqual(json.loads(answer["ok"]), {"status": "ok", "message": "File unzipped successfully",
                                                    "output_paths": [str(out)], "content": str(out)})
        self.assertEqual(tree(out), {
            "etc": "dir", "etc/x": b"../../etc/x", "abs": "dir", "abs/x": b"/abs/x", "p": "dir", "p/q": b"p/../q", "a": "dir", "a/b": "dir",
            "a/b/c.txt": b"a\\b\\c.txt", "d": "dir", "x": "dir", "x/y.txt": b"x/y.txt", "m": "dir", "m/n": "dir",
            "m/n/o": b"m//n/./o"})
        self.assertFalse((self.box.root / "etc").exists())

    def test_name_encodings_and_nul(self):
        high = bytes(range(0x80, 0x100))
        entries = [Entry(high[:64], b"first half"), Entry(high[64:], b"second half"),
                   Entry("caf\u00e9/\u6c34.txt".encode(), b"utf8", flags=0x800),
                   Entry(b"bad\xff\xfe.txt", b"lossy", flags=0x800),
                   Entry(b"keep.txt\x00/../../escape", b"cut at NUL")]
        out = self.files / "O"
        self.assertIn("ok", unzip(self.box, self.archive("enc.zip", zipmaker.build(entries)), out))
        self.assertEqual(tree(out), {high[:64].decode("cp437"): b"first half", high[64:].decode("cp437"): b"second half",
                                     "caf\u00e9": "dir", "caf\u00e9/\u6c34.txt": b"utf8",
                                     "bad\ufffd\ufffd.txt": b"lossy", "keep.txt": b"cut at NUL"})

    def test_stored_modes_and_links_are_not_applied(self):
        os.umask(0o022)
        entries = [Entry(b"run.sh", b"#!/bin/sh\n", external=(stat.S_IFREG | 0o755) << 16),
                   Entry(b"link", b"/etc/passwd", external=(stat.S_IFLNK | 0o777) << 16),
                   Entry(b"secret", b"s", external=(stat.S_IFREG | 0o600) << 16)]
        out = self.files / "O"
        self.assertIn("ok", unzip(self.box, self.archive("modes.zip", zipmaker.build(entries)), out))
        for name in ["run.sh", "link", "secret"]:
            st = os.lstat(out / name)
            self.assertTrue(stat.S_ISREG(st.st_mode), name)
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o644, name)
        self.assertEqual((out / "link").read_bytes(), b"/etc/passwd")

    def test_later_entries_replace_earlier_files(self):
        entries = [Entry(b"f.txt", b"first and longer"), Entry(b"f.txt", b"second")]
        out = self.files / "O"
        self.assertIn("ok", unzip(self.box, self.archive("twice.zip", zipmaker.build(entries)), out))
        self.assertEqual((out / "f.txt").read_bytes(), b"second")


class FailuresTest(UnzipCase):
    def test_damaged_and_refused_archives(self):
        good = zipmaker.build([Entry(b"a.txt", b"alpha" * 100, payload=zipmaker.deflated(b"alpha" * 100), method=8)])
        deflated = zipmaker.deflated(b"payload" * 500)
        O = self.files / "O"
        cases = [
            ("not a zip", b"just some text, no archive at all",
             "Failed to read zip archive <a>: InvalidArchive(\"Could not find central directory end\")", {}),
            ("empty file", b"", "Failed to read zip archive <a>: InvalidArchive(\"Could not find central directory end\")", {}),
            ("truncated", good[:-10], "Failed to read zip archive <a>: InvalidArchive(\"Could not find central directory end\")", {}),
            ("wrong crc", zipmaker.build([Entry(b"a.txt", b"alpha", crc=1234)]),
             "Failed to copy file \"<o>/a.txt\": InvalidArchive(\"Invalid checksum\")", {"a.txt": b"alpha"}),
            ("wrong local header", zipmaker.build([Entry(b"a.txt", b"alpha", local_signature=0x04034B51)]),
             "invalid Zip archive: Invalid local file header", {}),
            ("damaged deflate", zipmaker.build([Entry(b"d.txt", b"payload" * 500, payload=b"\xff" * 40, method=8)]),
             "Failed to copy file \"<o>/d.txt\": InvalidArchive(\"Invalid deflate data: invalid block type\")", {"d.txt": b""}),
            ("deflate cut short", zipmaker.build([Entry(b"d.txt", b"payload" * 500, payload=deflated[:-3], method=8)]),
             "Failed to copy file \"<o>/d.txt\": InvalidArchive(\"Compressed data ends before the end of its stream\")", None),
            ("unknown method", zipmaker.build([Entry(b"p.txt", b"x", method=98)]),
             "unsupported Zip archive: Compression method not supported", {}),
            ("encrypted third entry", zipmaker.build([Entry(b"1.txt", b"1"), Entry(b"2.txt", b"2"),
                                                      Entry(b"3.txt", b"3", flags=1), Entry(b"4.txt", b"4")]),
             "unsupported Zip archive: Password required to decrypt file", {"1.txt": b"1", "2.txt": b"2"}),
            ("an entry named ..", zipmaker.build([Entry(b"..", b"x")]),
             "Failed to create file \"<o>/\": Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }", {}),
            ("directory header past the end", good[:len(good) - 22] + good[-22:-6] + b"\x00\x00\x01\x00" + good[-2:],
             "Failed to read zip archive <a>: InvalidArchive(\"Invalid central directory size or offset\")", {}),
        ]
        for name, data, text, expected in cases:
            with self.subTest(name):
                shutil.rmtree(O, ignore_errors=True)
                archive = self.archive("case.zip", data)
                answer = unzip(self.box, archive, O)
                self.assertFails(answer, text.replace("<a>", quoted(archive)).replace("<o>", str(O)))
                if expected is not None:
                    self.assertEqual(tree(O), expected)

    def test_an_entry_never_overwrites_the_archive_being_unpacked(self):
        cases = [  # entries, the entry that names the archive, a second name of the archive in the folder
            ([b"a.zip", b"b.txt"], b"a.zip", None),
            ([b"first.txt", b"../a.zip", b"b.txt"], b"../a.zip", None),
            ([b"first.txt", b"copy.zip", b"b.txt"], b"copy.zip", "copy.zip"),
        ]
        for names, refused, link in cases:
            with self.subTest(names=names, link=link):
                O = self.files / "own"
                shutil.rmtree(O, ignore_errors=True)
                O.mkdir()
                archive = O / "a.zip"
                data = zipmaker.build([Entry(n, b"content of " + n) for n in names])
                archive.write_bytes(data)
                if link:
                    os.link(archive, O / link)
                target = O / refused.decode().replace("../", "")
                self.assertFails(unzip(self.box, archive, O),
                                 f"Failed to create file {quoted(target)}: entry {quoted(refused.decode())} "
                                 "would overwrite the archive being unpacked")
                expected = {"a.zip": data, **({link: data} if link else {})}
                if names[0] == b"first.txt":
                    expected["first.txt"] = b"content of first.txt"
                self.assertEqual(tree(O), expected)
                if link:
                    self.assertTrue(os.path.samefile(archive, O / link))

    def test_encrypted_entries_written_by_7zz(self):
        src = self.files / "src"
        src.mkdir()
        (src / "secret.txt").write_text("top secret " * 100)
        archive = self.files / "enc.zip"
        sevenzip("a", "-tzip", "-pSECRET", str(archive), ".", cwd=src)
        self.assertFails(unzip(self.box, archive, self.files / "O"),
                         "unsupported Zip archive: Password required to decrypt file")

    def test_missing_archive_and_existing_paths(self):
        O = self.files / "O"
        missing = self.files / "missing.zip"
        self.assertFails(unzip(self.box, missing, O), f"Failed to open file {quoted(missing)}: "
                         "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }")
        self.assertTrue(O.is_dir())
        (O / "taken").mkdir()
        (O / "plain").write_text("file")
        cases = [(Entry(b"taken", b"x"), "Failed to create file {}: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }",
                  "taken"),
                 (Entry(b"plain/", b""), "Failed to create directory {}: Os { code: 20, kind: NotADirectory, message: \"Not a directory\" }",
                  "plain"),
                 (Entry(b"plain/inner.txt", b"x"), "Failed to create directory {}: Os { code: 20, kind: NotADirectory, message: \"Not a directory\" }",
                  "plain")]
        for entry, text, target in cases:
            with self.subTest(target):
                archive = self.archive("e.zip", zipmaker.build([entry]))
                self.assertFails(unzip(self.box, archive, O), text.replace("{}", quoted(f"{O}/{target}")))
        log = self.box.log_text()
        self.assertIn("ERROR project::thelib::compress: Failed to open file", log)

    def test_archive_that_inflates_past_its_declared_size(self):
        big = b"\0" * (4 << 20)
        entries = [Entry(b"bomb.bin", big[:1000], payload=zipmaker.deflated(big), method=8),
                   Entry(b"bomb2.bin", big[:1000], payload=subprocess.run(["bzip2", "-c"], input=big, capture_output=True).stdout,
                         method=12)]
        for entry in entries:
            with self.subTest(entry.name):
                O = self.files / ("O-" + entry.name.decode())
                answer = unzip(self.box, self.archive("bomb.zip", zipmaker.build([entry])), O)
                self.assertFails(answer, f"Failed to copy file {json.dumps(str(O / entry.name.decode()))}: "
                                 "InvalidArchive(\"Entry is larger than its declared size\")")
                self.assertLessEqual((O / entry.name.decode()).stat().st_size, 1000)

    def test_entries_sharing_their_data_are_refused_before_anything_is_written(self):
        big = b"\0" * (1 << 20)
        bomb = zipmaker.deflated(big)
        first = Entry(b"first.txt", b"first")
        at = len(zipmaker.local_record(first))

        def copies(**kw):  # one local record, read again through four more central records
            return [first, Entry(b"kernel.bin", big, payload=bomb, method=8, **kw)] + [
                Entry(f"copy{i}.bin".encode(), big, payload=bomb, method=8, offset=at, **kw) for i in range(4)]

        inner = Entry(b"inner.txt", b"inner text")
        quoting = [first, Entry(b"outer.bin", zipmaker.local_record(inner)),
                   Entry(b"inner.txt", b"inner text", offset=at + 30 + len(b"outer.bin"))]
        cases = [  # name, archive, the pair named
            ("one local record read five times", zipmaker.build(copies()), ("kernel.bin", "copy0.bin")),
            ("the same, ZIP64 and data descriptors", zipmaker.build(copies(zip64=True, descriptor=True), zip64_end=True),
             ("kernel.bin", "copy0.bin")),
            ("an entry's data quoting another's local record", zipmaker.build(quoting), ("outer.bin", "inner.txt")),
        ]
        O = self.files / "O"
        for name, data, (a, b) in cases:
            with self.subTest(name):
                shutil.rmtree(O, ignore_errors=True)
                archive = self.archive("overlap.zip", data)
                self.assertFails(unzip(self.box, archive, O), f"Failed to read zip archive {quoted(archive)}: "
                                 f"InvalidArchive(\"Entries overlap: \\\"{a}\\\" and \\\"{b}\\\"\")")
                self.assertEqual(tree(O), {})

        # Entries side by side, their sizes in data descriptors and ZIP64 fields, are no overlap.
        entries = [Entry(f"{i}.bin".encode(), big[:1000 * i], payload=zipmaker.deflated(big[:1000 * i]), method=8,
                         descriptor=True, zip64=bool(i % 2)) for i in range(4)]
        shutil.rmtree(O)
        self.assertIn("ok", unzip(self.box, self.archive("adjacent.zip", zipmaker.build(entries, zip64_end=True)), O))
        self.assertEqual(tree(O), {f"{i}.bin": big[:1000 * i] for i in range(4)})

    def test_nul_in_a_path_parameter_is_refused(self):
        archive = self.archive("a.zip", zipmaker.build([Entry(b"a.txt", b"a")]))
        for params in [{"input_file": str(archive) + "\0.other", "output_dir": str(self.files / "O")},
                       {"input_file": str(archive), "output_dir": str(self.files / "O") + "\0/../x"}]:
            answer = run(self.box, [invoke("zip.unzip_file", params)])[0]
            self.assertIn("err", answer)
            self.assertIn("NUL", answer["err"].upper())
        self.assertFalse((self.files / "O").exists())


class LinksTest(UnzipCase):
    """Whatever the output folder already holds, nothing is written outside it."""

    def test_links_inside_the_output_folder_are_refused(self):
        outside = self.files / "outside"
        outside.mkdir()
        victim = outside / "victim.txt"
        victim.write_text("keep me")
        O = self.files / "O"
        O.mkdir()
        os.symlink(outside, O / "dirlink")
        os.symlink(victim, O / "filelink")
        os.symlink(outside / "nothing-yet.txt", O / "dangling")
        (O / "real").mkdir()
        os.symlink(outside, O / "real" / "deep")
        refused = "{}: {} is a symbolic link; unpacking never writes through a link"
        cases = [  # entry name, the path the message names, the link
            (b"dirlink/x.txt", "Failed to create directory", "dirlink", "dirlink"),
            (b"dirlink/", "Failed to create directory", "dirlink", "dirlink"),
            (b"real/deep/a/b.txt", "Failed to create directory", "real/deep/a", "real/deep"),
            (b"filelink", "Failed to create file", "filelink", "filelink"),
            (b"dangling", "Failed to create file", "dangling", "dangling"),
        ]
        for name, what, target, link in cases:
            with self.subTest(name):
                archive = self.archive("l.zip", zipmaker.build([Entry(name, b"evil")]))
                self.assertFails(unzip(self.box, archive, O),
                                 what + " " + refused.format(quoted(f"{O}/{target}"), quoted(f"{O}/{link}")))
        self.assertEqual(sorted(p.name for p in outside.iterdir()), ["victim.txt"])
        self.assertEqual(victim.read_text(), "keep me")

    def test_hard_linked_file_is_replaced_not_written_into(self):
        outside = self.files / "outside.txt"
        outside.write_text("keep me")
        O = self.files / "O"
        O.mkdir()
        os.link(outside, O / "same.txt")
        archive = self.archive("h.zip", zipmaker.build([Entry(b"same.txt", b"new content")]))
        self.assertIn("ok", unzip(self.box, archive, O))
        self.assertEqual(outside.read_text(), "keep me")
        self.assertEqual((O / "same.txt").read_bytes(), b"new content")

    def test_a_fifo_in_the_way_is_refused_at_once(self):
        O = self.files / "O"
        O.mkdir()
        os.mkfifo(O / "pipe")
        archive = self.archive("f.zip", zipmaker.build([Entry(b"pipe", b"x")]))
        self.assertFails(unzip(self.box, archive, O), f"Failed to create file {json.dumps(str(O / 'pipe'))}: not a regular file")

    def test_empty_archive_creates_the_output_folder(self):
        O = self.files / "new" / "O"
        self.assertIn("ok", unzip(self.box, self.archive("empty.zip", zipmaker.build([])), O))
        self.assertEqual(tree(O), {})


if __name__ == "__main__":
    unittest.main()
