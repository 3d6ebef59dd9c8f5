"""The download command against a real HTTPS server on the loopback interface."""

import json
import os
import socket
import urllib.parse

from https_server import TestServer
from qm import SandboxCase, invoke, run

BODY = bytes(range(256)) * 12  # 3072 bytes
SMALL = b"fifty bytes of a small file, nothing more than so."  # 50 bytes


def closed_port():
    """A port on 127.0.0.1 where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DownloadCase(SandboxCase):
    def setUp(self):
        super().setUp()
        self.site = self.box.root / "site"
        self.site.mkdir()
        (self.site / "file.bin").write_bytes(BODY)
        (self.site / "small.bin").write_bytes(SMALL)
        self.server = TestServer(self.site)
        self.addCleanup(self.server.close)

    def env(self, **extra):
        return self.box.env(QUILLMARSH_HTTP_CA_BUNDLE=self.server.ca_file, QUILLMARSH_HTTP_STALL_SECONDS="2", **extra)

    def download(self, *params_list, env=None):
        """One qm-invoke run; the answers of the downloads, in order."""
        return run(self.box, [invoke("http.download_file", p) for p in params_list], env=env or self.env())

    def ok(self, answer):
        self.assertIn("ok", answer, answer)
        return json.loads(answer["ok"])

    def ranges(self):
        return [h.get("Range") for _, h in self.server.requests]


class FreshDownloadTest(DownloadCase):
    def test_new_file_in_a_missing_folder_and_the_answer(self):
        out = self.files / "a" / "b" / "file.bin"
        [answer] = self.download({"url": self.server.url + "/file.bin", "output_file": str(out)})
        self.assertEqual(self.ok(answer), {"status": "ok", "message": "File downloaded successfully",
                                           "output_paths": [str(out)], "content": str(out)})
        self.assertEqual(out.read_bytes(), BODY)
        self.assertFalse(out.with_name("file.bin.part").exists())
        self.assertEqual(self.ranges(), [None])

    def test_a_longer_older_file_is_replaced_whole(self):
        out = self.files / "file.bin"
        out.write_bytes(b"x" * 10000)
        [answer] = self.download({"url": self.server.url + "/file.bin", "output_path": str(out)})
        self.ok(answer)
        self.assertEqual(out.read_bytes(), BODY)

    def test_a_failed_download_leaves_the_existing_file_untouched(self):
        # Each failure keeps the old destination as it was; a body cut off or
        # stalled stays in "<destination>.part" for a later resume, and no
        # empty ".part" is left.
        url = self.server.url
        refused = f"https://127.0.0.1:{closed_port()}/file.bin"
        cases = [
            ("404", url + "/status/404", "404 Not Found. URL: " + url + "/status/404"),
            ("416 without resuming", url + "/status/416", "416 Range Not Satisfiable. URL: " + url + "/status/416"),
            ("500", url + "/status/500", "500 Internal Server Error. URL: " + url + "/status/500"),
            ("refused connection", refused, None),
            ("body cut off", url + "/cut/file.bin", None),
            ("stalled", url + "/slow", "The transfer stalled: no data received for 2 seconds. URL: " + url + "/slow"),
        ]
        for name, address, text in cases:
            with self.subTest(name):
                out = self.files / f"{name}.bin"
                out.write_bytes(b"precious")
                [answer] = self.download({"url": address, "output_file": str(out)})
                self.assertIn("err", answer, answer)
                if text:
                    self.assertEqual(answer["err"], text)
                self.assertEqual(out.read_bytes(), b"precious")
        self.assertEqual(self.box.log_text().count("ERROR project::thelib::download: Error downloading file: 404 Not Found"), 1)
        self.assertEqual((self.files / "body cut off.bin.part").read_bytes(), BODY[: len(BODY) // 2])
        self.assertEqual((self.files / "stalled.bin.part").read_bytes(), b"abc")
        self.assertEqual(sorted(p.name for p in self.files.glob("*.part")), ["body cut off.bin.part", "stalled.bin.part"])

    def test_an_empty_resource_answered_416_is_an_empty_file(self):
        out = self.files / "empty.bin"
        out.write_bytes(b"old")
        [answer] = self.download({"url": self.server.url + "/empty416", "output_file": str(out)})
        self.ok(answer)
        self.assertEqual(out.read_bytes(), b"")


class ResumeTest(DownloadCase):
    def test_resume_cases(self):
        # (name, address path, bytes of the destination before, of its ".part" before, Range sent, file after)
        half = len(BODY) // 2
        cases = [
            ("nothing there yet", "/file.bin", None, None, "bytes=0-", BODY),
            ("destination continued with 206", "/file.bin", BODY[:1000], None, "bytes=1000-", BODY),
            (".part continued before the destination", "/file.bin", b"old", BODY[:half], f"bytes={half}-", BODY),
            ("server ignores the range: starts over", "/norange/file.bin", b"y" * 5000, None, "bytes=5000-", BODY),
            ("already whole: 416", "/file.bin", BODY, None, f"bytes={len(BODY)}-", BODY),
        ]
        params = []
        for name, path, before, part, _, _ in cases:
            out = self.files / name / "file.bin"
            out.parent.mkdir()
            if before is not None:
                out.write_bytes(before)
            if part is not None:
                out.with_name("file.bin.part").write_bytes(part)
            params.append({"url": self.server.url + path, "output_file": str(out), "resume": True})
        answers = self.download(*params)
        for (name, _, _, _, _, after), answer in zip(cases, answers):
            with self.subTest(name):
                self.ok(answer)
                out = self.files / name / "file.bin"
                self.assertEqual(out.read_bytes(), after)
                self.assertFalse(out.with_name("file.bin.part").exists())
        self.assertEqual(sorted(self.ranges()), sorted(c[4] for c in cases))

    def test_a_416_means_whole_only_at_the_size_the_server_names(self):
        # The server answers a range past the end of the 50-byte file with 416
        # and "Content-Range: bytes */50". A file of any other size is stale:
        # it is downloaded afresh, without a range, and put in place whole.
        # /status/416 names no size and answers 416 to every request.
        url = self.server.url
        cases = [
            # (name, address path, destination before, ".part" before, Range headers sent, destination after, error)
            (".part of the size named", "/small.bin", b"old", SMALL, ["bytes=50-"], SMALL, None),
            ("stale .part of 113 bytes", "/small.bin", b"old", b"s" * 113, ["bytes=113-", None], SMALL, None),
            ("stale destination of 113 bytes", "/small.bin", b"d" * 113, None, ["bytes=113-", None], SMALL, None),
            ("416 naming no size", "/status/416", b"old", b"p" * 10, ["bytes=10-", None], b"old",
             "416 Range Not Satisfiable. URL: " + url + "/status/416?3"),
        ]
        params = []
        for i, (name, path, before, part, _, _, _) in enumerate(cases):
            out = self.files / name / "file.bin"
            out.parent.mkdir()
            out.write_bytes(before)
            if part is not None:
                out.with_name("file.bin.part").write_bytes(part)
            params.append({"url": f"{url}{path}?{i}", "output_file": str(out), "resume": True})
        answers = self.download(*params)
        for i, ((name, _, _, _, ranges, after, error), answer) in enumerate(zip(cases, answers)):
            with self.subTest(name):
                if error:
                    self.assertEqual(answer, {"err": error})
                else:
                    self.ok(answer)
                out = self.files / name / "file.bin"
                self.assertEqual(out.read_bytes(), after)
                self.assertFalse(out.with_name("file.bin.part").exists())
                sent = [h.get("Range") for p, h in self.server.requests if p.endswith(f"?{i}")]
                self.assertEqual(sent, ranges)

    def test_a_cut_download_resumes_from_its_part_file(self):
        out = self.files / "file.bin"
        [first] = self.download({"url": self.server.url + "/cut/file.bin", "output_file": str(out)})
        self.assertIn("err", first)
        self.assertFalse(out.exists())
        [second] = self.download({"url": self.server.url + "/file.bin", "output_file": str(out), "resume": True})
        self.ok(second)
        self.assertEqual(out.read_bytes(), BODY)
        self.assertEqual(self.ranges(), [None, f"bytes={len(BODY) // 2}-"])

    def test_resume_must_be_the_json_true(self):
        for value in ("true", 1, None):
            with self.subTest(value=value):
                out = self.files / "file.bin"
                out.write_bytes(b"z" * 100)
                [answer] = self.download({"url": self.server.url + "/file.bin", "output_file": str(out),
                                          "resume": value})
                self.ok(answer)
                self.assertEqual(out.read_bytes(), BODY)
        self.assertEqual(self.ranges(), [None, None, None])


class PartFileTest(DownloadCase):
    def test_a_part_name_that_is_not_a_regular_file_is_refused(self):
        # Whoever may write the destination's folder may put a link, a folder
        # or a FIFO at "<destination>.part": nothing is written through it,
        # with or without resuming, and no request is sent.
        victim = self.box.root / "victim.txt"
        victim.write_bytes(b"victim")
        makers = {
            "link to a file": lambda part: part.symlink_to(victim),
            "dangling link": lambda part: part.symlink_to(self.box.root / "nothing"),
            "folder": lambda part: part.mkdir(),
            "fifo": lambda part: os.mkfifo(part),
        }
        params, parts = [], []
        for name, make in makers.items():
            for resume in (False, True):
                out = self.files / f"{name} {resume}" / "file.bin"
                out.parent.mkdir()
                out.write_bytes(b"old")
                part = out.with_name("file.bin.part")
                make(part)
                parts.append(part)
                params.append({"url": self.server.url + "/file.bin", "output_file": str(out), "resume": resume})
        answers = self.download(*params)
        for part, answer in zip(parts, answers):
            with self.subTest(part.parent.name):
                self.assertEqual(answer, {"err": f"The partial download file is not a regular file: {part}"})
                self.assertEqual(part.with_name("file.bin").read_bytes(), b"old")
                self.assertTrue(os.path.lexists(part))
        self.assertEqual(victim.read_bytes(), b"victim")
        self.assertFalse((self.box.root / "nothing").exists())
        self.assertEqual(self.server.requests, [])

    def test_a_part_file_with_other_names_is_refused(self):
        # A hard link at "<destination>.part" is a regular file, but writing
        # it would write the other file: it is neither emptied nor appended
        # to, with or without resuming, and no request is sent.
        victim = self.box.root / "victim.txt"
        victim.write_bytes(b"victim")
        params, parts = [], []
        for resume in (False, True):
            out = self.files / f"resume {resume}" / "file.bin"
            out.parent.mkdir()
            out.write_bytes(b"old")
            part = out.with_name("file.bin.part")
            os.link(victim, part)
            parts.append(part)
            params.append({"url": self.server.url + "/file.bin", "output_file": str(out), "resume": resume})
        answers = self.download(*params)
        for part, answer in zip(parts, answers):
            with self.subTest(part.parent.name):
                self.assertEqual(answer, {"err": f"The partial download file has other names (hard links): {part}"})
                self.assertEqual(part.with_name("file.bin").read_bytes(), b"old")
                self.assertTrue(part.exists())
        self.assertEqual(victim.read_bytes(), b"victim")
        self.assertEqual(self.server.requests, [])


class RequestTest(DownloadCase):
    def test_custom_headers(self):
        out = str(self.files / "h.bin")
        url = self.server.url + "/file.bin"
        answers = self.download(
            {"url": url, "output_file": out, "headers": {"X-Count": 5, "X-Name": "qm", "X-Tab": "a\tb"}},
            {"url": url + "?list", "output_file": out + "2", "headers": ["X-Count", "5"]})
        for a in answers:
            self.ok(a)
        by_path = {p: h for p, h in self.server.requests}
        self.assertEqual(by_path["/file.bin"].get("X-Count"), "")
        self.assertEqual(by_path["/file.bin"].get("X-Name"), "qm")
        self.assertEqual(by_path["/file.bin"].get("X-Tab"), "a\tb")
        self.assertNotIn("X-Count", by_path["/file.bin?list"])

    def test_refused_before_any_traffic(self):
        url = self.server.url + "/file.bin"
        out = self.files / "never.bin"
        out.write_bytes(b"keep")
        cases = [
            ({"url": url, "output_file": str(out), "headers": {"a b": "x"}}, "invalid HTTP header name"),
            ({"url": url, "output_file": str(out), "headers": {"": "x"}}, "invalid HTTP header name"),
            ({"url": url, "output_file": str(out), "headers": {"X-A": "line\nbreak"}}, "failed to parse header value"),
            ({"url": url, "output_file": str(out), "headers": {"X-A": "del\x7f"}}, "failed to parse header value"),
            ({"output_file": str(out)}, "`url` is required"),
            ({"url": 5, "output_file": str(out)}, "`url` is required"),
            ({"url": url}, "Missing parameter: output_file"),
            ({"url": url, "output_file": ""}, "Missing value for parameter: output_file"),
        ]
        answers = self.download(*[c[0] for c in cases])
        for (params, text), answer in zip(cases, answers):
            with self.subTest(text=text, params=params):
                self.assertEqual(answer, {"err": text})
        self.assertEqual(self.server.requests, [])
        self.assertEqual(out.read_bytes(), b"keep")
        self.assertFalse(out.with_name("never.bin.part").exists())


class ProtocolTest(DownloadCase):
    def test_only_http_and_https_are_fetched(self):
        plain_site = self.box.root / "plain"
        plain_site.mkdir()
        (plain_site / "file.bin").write_bytes(b"plain http")
        with TestServer(plain_site, tls=False) as plain:
            url = self.server.url
            redirect = url + "/redirect?to="
            cases = [
                ("file: address", "file:///etc/passwd", "Protocol \"file\" not supported"),
                ("ftp: address", "ftp://127.0.0.1/x", "Protocol \"ftp\" not supported"),
                ("redirect to file:", redirect + "file:///etc/passwd", "not supported"),
                ("redirect from https down to http", redirect + plain.url + "/file.bin", "not supported"),
                ("redirect loop", url + "/loop", "Maximum (10) redirects followed"),
                ("empty address", "", "URL"),
            ]
            answers = self.download(*[{"url": u, "output_file": str(self.files / n)} for n, u, _ in cases])
            for (name, _, text), answer in zip(cases, answers):
                with self.subTest(name):
                    self.assertIn("err", answer, answer)
                    self.assertIn(text, answer["err"])
                    self.assertFalse((self.files / name).exists())
            # plain http is fetched when it is the address asked for
            out = self.files / "plain.bin"
            [answer] = self.download({"url": plain.url + "/file.bin", "output_file": str(out)})
            self.ok(answer)
            self.assertEqual(out.read_bytes(), b"plain http")

    def test_an_untrusted_certificate_is_refused(self):
        env = self.box.env()
        env.pop("QUILLMARSH_HTTP_CA_BUNDLE", None)
        out = self.files / "file.bin"
        [answer] = self.download({"url": self.server.url + "/file.bin", "output_file": str(out)}, env=env)
        self.assertIn("err", answer)
        self.assertIn("certificate", answer["err"].lower())
        self.assertFalse(out.exists())


class InstallerTest(DownloadCase):
    def test_the_windows_installer_goes_through_the_download_command(self):
        (self.site / "app" / "v0.7.3").mkdir(parents=True)
        (self.site / "app" / "v0.7.3" / "Quillmarsh_0.7.3_x64-setup.exe").write_bytes(b"MZ installer")
        env = self.env(QUILLMARSH_RELEASE_SERVER=self.server.url)
        installer = self.box.app_data / "downloads" / "quillmarsh-installer.exe"
        answers = run(self.box, [invoke("updater.download_app_windows_installer", {"version": "0.7.3"}),
                                 invoke("updater.download_app_windows_installer", {"version": "9.9.9"})], env=env)
        self.assertEqual(self.ok(answers[0]), {"status": "ok", "message": "Installer downloaded",
                                               "output_paths": [], "content": str(installer)})
        self.assertEqual(installer.read_bytes(), b"MZ installer")
        self.assertEqual(answers[1], {"err": "404 Not Found. URL: " + self.server.url +
                                             "/app/v9.9.9/Quillmarsh_9.9.9_x64-setup.exe"})


if __name__ == "__main__":
    import unittest
    unittest.main()
