"""Optimising a PNG over itself where the file cannot be replaced by a new
one (hard links, a folder the user may not write, another user's file): the
file is rewritten in place with its old content kept in a backup copy until
the new content is whole, and what may be refused is refused before a byte
is written.

Another user is needed to meet a folder one may not write (root may write
any): qm-invoke runs as nobody through setpriv, so these tests need root."""

import json
import os
import random
import shutil
import signal
import subprocess
import time
import unittest

from PIL import Image
from qm import QM_INVOKE, SandboxCase, invoke, run

NOBODY = 65534
AS_NOBODY = ("setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups")
OLD_TIMES = (1_000_000_000, 1_100_000_000)


def set_old_times(path):
    os.utime(path, ns=tuple(t * 10**9 for t in OLD_TIMES))


def write_png(path, side, seed):
    """A noisy picture (so the optimiser has work to do), stored uncompressed."""
    rng = random.Random(seed)
    img = Image.frombytes("RGB", (side, side), bytes(rng.randrange(0, 256, 17) for _ in range(side * side * 3)))
    img.save(path, compress_level=0)
    set_old_times(path)


def others(folder):
    """What stands in `folder` besides the PNG's names."""
    return [p for p in (folder.iterdir() if folder.exists() else []) if p.name not in ("a.png", "b.png")]


def optimise(path):
    return invoke("file.image.png_optimize", {"input_file": str(path), "output_file": str(path)})


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv to run as nobody")
class InPlaceCase(SandboxCase):
    def setUp(self):
        super().setUp()
        for path in (self.box.root, self.files):
            os.chmod(path, 0o755)
        for path in (self.box.home, self.box.data):
            os.chown(path, NOBODY, NOBODY)

    def as_nobody(self, requests):
        return run(self.box, requests, prefix=AS_NOBODY)

    def folder(self, name, bits):
        folder = self.files / name
        folder.mkdir()
        folder.chmod(bits)
        return folder


class RefusedTest(InPlaceCase):
    def test_another_users_file_is_refused_before_it_is_written(self):
        # root's PNG that anyone may write, in a folder anyone may write: the
        # optimised file could not keep the times, so nothing is written.
        folder = self.folder("shared", 0o777)
        png = folder / "a.png"
        write_png(png, 64, 1)
        png.chmod(0o666)
        before = png.read_bytes()
        [answer] = self.as_nobody([optimise(png)])
        self.assertEqual(answer, {"err": f"Cannot set the times of {png}: Operation not permitted (os error 1)"})
        self.assertEqual(png.read_bytes(), before)
        self.assertEqual(png.stat().st_mtime_ns, OLD_TIMES[1] * 10**9)
        self.assertEqual(os.listdir(folder), ["a.png"])


class RewrittenTest(InPlaceCase):
    def test_hard_linked_and_read_only_folder_files_are_optimised_in_place(self):
        linked = self.folder("linked", 0o777)
        write_png(linked / "a.png", 64, 2)
        os.link(linked / "a.png", linked / "b.png")
        read_only = self.folder("read-only", 0o755)
        write_png(read_only / "a.png", 64, 3)
        for png in (linked / "a.png", read_only / "a.png"):
            os.chown(png, NOBODY, NOBODY)
        olds = {png: (png.stat().st_ino, png.stat().st_size) for png in (linked / "a.png", read_only / "a.png")}

        answers = self.as_nobody([optimise(png) for png in olds])
        for (png, (inode, size)), answer in zip(olds.items(), answers):
            with self.subTest(png.parent.name):
                self.assertIn("ok", answer, answer)
                self.assertEqual(png.stat().st_ino, inode)
                self.assertLess(png.stat().st_size, size)
                self.assertEqual(png.stat().st_mtime_ns, OLD_TIMES[1] * 10**9)
        self.assertEqual(sorted(os.listdir(linked)), ["a.png", "b.png"])
        self.assertEqual(os.listdir(read_only), ["a.png"])
        # The read-only folder's backup copy went to the application data
        # folder, and was removed there once the file was whole.
        backups = self.box.app_data / "backups"
        self.assertEqual(os.listdir(backups), [])
        log = self.box.log_text()
        self.assertIn(f'Rewriting "{linked / "a.png"}" in place; its content is kept in "{linked}/a.png.backup-', log)
        self.assertIn(f'Rewriting "{read_only / "a.png"}" in place; its content is kept in "{backups}/a.png.backup-',
                      log)


class KilledTest(InPlaceCase):
    KILLS = 20
    LATEST = 0.03  # seconds after the rewrite begins

    def test_an_optimiser_killed_while_it_rewrites_loses_nothing(self):
        # A hard-linked PNG and one in a folder nobody may not write, each
        # optimised in place and killed 20 times at a random moment from 0 to
        # 30 ms after its rewrite begins (the first sign of it: a copy being
        # made, or the file changing). After each kill every name holds the
        # old bytes or the whole optimised ones, or else a backup copy (beside
        # it, or in the application data folder) holds the old bytes whole; a
        # backup copy never holds anything else.
        linked = self.folder("linked", 0o777)
        read_only = self.folder("read-only", 0o755)
        backups = self.box.app_data / "backups"
        cases = [("hard-linked", linked / "a.png", [linked / "a.png", linked / "b.png"], linked),
                 ("read-only folder", read_only / "a.png", [read_only / "a.png"], backups)]
        seed = random.randrange(1 << 32)
        rng = random.Random(seed)
        for name, png, names, copies_in in cases:
            with self.subTest(name, seed=seed):
                write_png(png, 400, 4)
                os.chown(png, NOBODY, NOBODY)
                if len(names) > 1:
                    os.link(png, names[1])
                old = png.read_bytes()
                [answer] = self.as_nobody([optimise(png)])
                self.assertIn("ok", answer, answer)
                new = png.read_bytes()
                self.assertNotEqual(new, old)

                counts = dict(old=0, new=0, recoverable=0, lost=0, torn_copies=0)
                for _ in range(self.KILLS):
                    self.put_back(png, old, copies_in)
                    self.kill_run(png, len(old), copies_in, rng.uniform(0, self.LATEST))
                    copies = [p for p in others(copies_in) if p.name.startswith("a.png.backup-")]
                    whole_copy = False
                    for copy in copies:
                        if copy.read_bytes() == old:
                            whole_copy = True
                        else:
                            counts["torn_copies"] += 1
                    for each in names:
                        now = each.read_bytes()
                        key = "old" if now == old else "new" if now == new else "recoverable" if whole_copy else "lost"
                        counts[key] += 1
                print(f"{name} (seed {seed}): {self.KILLS} kills; names holding {counts}")
                self.assertEqual(counts["lost"], 0, counts)
                self.assertEqual(counts["torn_copies"], 0, counts)

    def put_back(self, png, old, copies_in):
        """The old bytes through the file's own inode; what a killed run left removed."""
        for folder in {png.parent, copies_in}:
            for p in others(folder):
                p.unlink()
        with open(png, "r+b") as f:
            f.truncate(0)
            f.write(old)
        set_old_times(png)

    def kill_run(self, png, old_size, copies_in, delay):
        """Optimises `png` as nobody and kills the run `delay` seconds after its rewrite begins."""
        proc = subprocess.Popen([*AS_NOBODY, str(QM_INVOKE), "--keep-path"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.box.env())
        try:
            proc.stdin.write((json.dumps(optimise(png)) + "\n").encode())
            proc.stdin.flush()
            give_up = time.monotonic() + 30
            while time.monotonic() < give_up and png.stat().st_size == old_size and not others(copies_in):
                pass
            time.sleep(delay)
        finally:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            proc.stdin.close()


if __name__ == "__main__":
    unittest.main()
