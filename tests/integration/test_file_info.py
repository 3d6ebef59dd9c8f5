"""File information commands: the file system's facts ("file.info.basic") and
the metadata ("file.info.metadata": extended attributes and the metadata tool)."""

import calendar
import json
import os
import re
import signal
import socket
import stat
import subprocess
import time
import unittest

from qm import QM_INVOKE, SandboxCase, action_call, invoke, run

PARIS = {"TZ": "Europe/Paris"}


def utc(text):
    return calendar.timegm(__import__("time").strptime(text, "%Y-%m-%d %H:%M:%S"))


class BasicInfoTest(SandboxCase):
    def basic(self, path, key="input_file"):
        return run(self.box, [invoke("file.info.basic", {key: str(path)})], env=self.box.env(**PARIS))[0]

    def test_kinds_of_paths(self):
        f = self.files / "photo.jpg"
        f.write_bytes(b"x" * 1234)
        os.utime(f, (utc("2024-07-01 12:00:00"), utc("2024-03-05 08:07:01")))
        os.symlink("photo.jpg", self.files / "link")
        os.symlink("missing.jpg", self.files / "dangling")
        os.mkfifo(self.files / "pipe")
        (self.files / "folder").mkdir()

        info = json.loads(self.basic(f)["ok"])["content"]
        self.assertEqual(info["FileModifyDate"], "2024-03-05 09:07:01 +01:00")
        self.assertEqual(info["FileAccessDate"], "2024-07-01 14:00:00 +02:00")
        self.assertRegex(info.get("FileCreateDate", "2024-01-01 00:00:00 +01:00"), r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d\d:\d\d$")
        self.assertEqual(list(info), sorted(info))
        cases = [  # path, key, expected members (dates aside) or error
            (f, "input_file", {"PathName": "photo.jpg", "PathType": "FILE", "FileSize": "1234"}),
            (self.files / "link", "input_path", {"PathName": "link", "PathType": "SYMLINK", "LinkTarget": "photo.jpg",
                                                 "FileSize": "1234"}),
            (self.files / "dangling", "input_file", "File not found"),
            (self.files / "nothing", "input_file", "File not found"),
            (self.files / "pipe", "input_file", {"PathName": "pipe", "PathType": "UNKNOWN", "FileSize": "0"}),
            (str(self.files / "folder") + "/", "input_file", {"PathName": "folder", "PathType": "DIR"}),
            ("/", "input_file", {"PathName": "", "PathType": "DIR"}),
            (str(self.files / "folder") + "/..", "input_file", {"PathName": "", "PathType": "DIR"}),
        ]
        for path, key, expected in cases:
            with self.subTest(path=str(path)):
                answer = self.basic(path, key)
                if isinstance(expected, str):
                    self.assertEqual(answer, {"err": expected})
                    continue
                info = json.loads(answer["ok"])["content"]
                dates = {k: info.pop(k) for k in list(info) if k.endswith("Date")}
                self.assertIn("FileModifyDate", dates)
                if "FileSize" not in expected:
                    info.pop("FileSize")
                self.assertEqual(info, expected)
        # the link's dates are those of the file it points to
        link = json.loads(self.basic(self.files / "link")["ok"])["content"]
        self.assertEqual(link["FileModifyDate"], "2024-03-05 09:07:01 +01:00")


class MetadataTest(SandboxCase):
    def setUp(self):
        super().setUp()
        self.bin = self.box.root / "bin"
        self.bin.mkdir()
        self.args_file = self.box.root / "args.txt"

    def fake_tool(self, body):
        """An "exiftool" on PATH that answers -ver and otherwise runs `body` (its arguments saved first)."""
        tool = self.bin / "exiftool"
        tool.write_text(f'#!/bin/sh\n[ "$1" = -ver ] && {{ echo 12.57; exit 0; }}\n'
                        f'printf "%s\\n" "$@" > {self.args_file}\n{body}\n')
        tool.chmod(0o755)

    def metadata(self, path, timeout=60):
        """The answer of one call, made once the tool catalogue has loaded (qm-invoke runs calls side by side)."""
        env = self.box.env(PATH=str(self.bin))  # only the fake tool, whatever the system has installed
        proc = subprocess.Popen([str(QM_INVOKE), "--keep-path"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, env=env)
        try:
            proc.stdin.write(json.dumps(action_call("load.tools")) + "\n")
            proc.stdin.flush()
            self.assertEqual(json.loads(proc.stdout.readline()), {"ok": '"ok"'})
            out, _ = proc.communicate(json.dumps(invoke("file.info.metadata", {"input_path": str(path)})) + "\n",
                                      timeout=timeout)
        finally:
            proc.kill()
        return json.loads(out.splitlines()[0])

    def with_attributes(self, path):
        try:
            os.setxattr(path, "user.comment", b"hello")
            os.setxattr(path, b"user.bin\xff", b"\x00\xffok")
        except OSError as e:
            self.skipTest(f"no user extended attributes here: {e}")

    def test_attributes_and_the_tool(self):
        plain = self.files / "plain.txt"
        plain.write_text("p")
        tagged = self.files / "-tagged.jpg"
        tagged.write_text("t")
        self.with_attributes(tagged)
        attrs = {"Extended file attributes": {"user.comment": "hello", "user.bin\ufffd": "\x00\ufffdok"}}
        tool_json = [{"File": {"FileName": "-tagged.jpg"}, "Extended file attributes": {"user.extra": "x"}}]
        cases = [  # tool body (None: no tool), path, expected content
            (None, plain, {}),
            (None, tagged, attrs),
            ("printf '  \\n\\t '", tagged, attrs),
            (f"echo '{json.dumps(tool_json)}'", tagged,
             {"File": {"FileName": "-tagged.jpg"},
              "Extended file attributes": {**attrs["Extended file attributes"], "user.extra": "x"}}),
            ("echo '[]'", tagged, None),
            ("echo '{\"not\": \"a list\"}'", tagged, None),
            ("echo 'oops' >&2; exit 1", tagged, attrs),
            ("echo 'not json'", tagged, attrs),
        ]
        log = ""  # gathered after each call: the log keeps only the last few runs' files
        for body, path, expected in cases:
            with self.subTest(body=body, path=path.name):
                (self.bin / "exiftool").unlink(missing_ok=True)
                if body is not None:
                    self.fake_tool(body)
                answer = self.metadata(path)
                self.assertIn("ok", answer, answer)
                self.assertEqual(json.loads(answer["ok"])["content"], expected)
                log += self.box.log_text()
        # the path comes after "--", so a name beginning with "-" is never an option
        self.assertEqual(self.args_file.read_text().splitlines(), ["-j", "-g", "--", str(tagged)])
        missing = "Tool `tool.exe.exiftool` not available, please install it first."
        self.assertIn(f"ERROR project::commands::file_info_cmd: {missing}", log)
        self.assertIn(f'ERROR project::thelib::file_attribute: Failed to get metadata by exiftool: "{missing}"', log)
        self.assertIn('Failed to get metadata by exiftool: "oops"', log)

    def test_a_folder_is_not_described_by_a_file_inside_it(self):
        album = self.files / "album"
        album.mkdir()
        (album / "photo.jpg").write_text("j")
        self.with_attributes(album)
        self.fake_tool("echo '[{\"File\": {\"FileType\": \"JPEG\"}}]'")
        answer = self.metadata(album)
        self.assertEqual(list(json.loads(answer["ok"])["content"]), ["Extended file attributes"])
        self.assertFalse(self.args_file.exists())  # the tool was not run

    def test_only_a_regular_file_goes_to_the_tool(self):
        # A device, a FIFO or a socket (or a link to one) would have the tool
        # read for ever or wait: the answer is the attributes part alone, at
        # once, and the tool is never started. This one reads what it is given.
        self.fake_tool('exec /bin/cat -- "$4" > /dev/null')
        os.symlink("/dev/zero", self.files / "zero link")
        os.mkfifo(self.files / "pipe")
        server = socket.socket(socket.AF_UNIX)
        self.addCleanup(server.close)
        server.bind(str(self.files / "socket"))
        for path in ["/dev/zero", self.files / "zero link", self.files / "pipe", self.files / "socket"]:
            with self.subTest(path=str(path)):
                answer = self.metadata(path, timeout=20)
                self.assertEqual(json.loads(answer["ok"])["content"], {})
                self.assertFalse(self.args_file.exists())  # the tool was not run

    def test_missing_paths(self):
        os.symlink("nowhere", self.files / "dangling")
        for path in [self.files / "dangling", self.files / "nothing"]:
            self.assertEqual(self.metadata(path), {"err": "Path not exist"})
        answer = run(self.box, [invoke("file.info.metadata", {"input_path": str(self.files) + "\0x"})])[0]
        self.assertIn("err", answer)


def processes_naming(text):
    """The ids of the running processes whose command line holds `text` (a zombie's is empty)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if text.encode() in f.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


class MetadataToolLifetimeTest(SandboxCase):
    def test_the_tool_ends_when_our_process_is_killed(self):
        # The real tool reads a large sparse file for a long while. A kill -9
        # of the process that started it leaves that process no chance to end
        # it, yet 2 s later the tool has ended too. The file's path, unique to
        # this test, tells our tool from any other.
        big = self.files / "sparse.bin"
        with open(big, "wb") as f:
            f.truncate(16 << 30)
        proc = subprocess.Popen([str(QM_INVOKE), "--keep-path"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, env=self.box.env())
        try:
            proc.stdin.write(json.dumps(action_call("load.tools")) + "\n")
            proc.stdin.flush()
            self.assertEqual(json.loads(proc.stdout.readline()), {"ok": '"ok"'})
            proc.stdin.write(json.dumps(invoke("file.info.metadata", {"input_path": str(big)})) + "\n")
            proc.stdin.flush()
            deadline = time.monotonic() + 30
            while not processes_naming(str(big)) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(processes_naming(str(big)), "the tool did not start")
            proc.kill()
            proc.wait()
            time.sleep(2)
            left = processes_naming(str(big))
            for pid in left:
                os.kill(pid, signal.SIGKILL)
            self.assertEqual(left, [], "the tool outlived the process that started it")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


if __name__ == "__main__":
    unittest.main()
