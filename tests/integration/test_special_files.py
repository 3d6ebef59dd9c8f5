"""Commands that read a user's file, given a FIFO, a device that never ends
and links to them: each answers at once that the path is not a file (a FIFO
once held a call for ever, /dev/zero was read until memory ran out); files
past the limit of their kind are refused before they are read. Every run has
a time limit, so a call that blocks fails the test instead of hanging it."""

import json
import os
import unittest

from qm import SandboxCase, invoke, action_call, run

TIMEOUT = 60
MiB = 1 << 20


class SpecialFilesTest(SandboxCase):
    def setUp(self):
        super().setUp()
        fifo = self.files / "fifo.png"
        os.mkfifo(fifo)
        (self.files / "fifo-link.png").symlink_to(fifo)
        (self.files / "zero-link.png").symlink_to("/dev/zero")
        self.specials = [str(fifo), "/dev/zero", str(self.files / "fifo-link.png"), str(self.files / "zero-link.png")]

    def sparse(self, name, size):
        path = self.files / name
        with open(path, "wb") as f:
            f.truncate(size)
        return str(path)

    def test_file_commands_refuse_what_is_not_a_regular_file(self):
        out = str(self.files / "out.png")
        commands = [
            ("file.svg_to_png", lambda p: {"input_file": p, "output_file": out}),
            ("file.image.png_optimize", lambda p: {"input_file": p, "output_file": out}),
            ("file.image_to_svg", lambda p: {"input_file": p, "output_file": str(self.files / "out.svg")}),
            ("file.image.remove_background", lambda p: {"input_file": p, "output_file": out}),
            ("file.exif.get", lambda p: {"input_file": p, "tags": ["DateTimeOriginal"]}),
        ]
        requests = [invoke(command, params(path)) for command, params in commands for path in self.specials]
        answers = run(self.box, requests, timeout=TIMEOUT)
        for request, answer in zip(requests, answers):
            path = json.loads(request["file_function_command_invoke"]["params"])["input_file"]
            self.assertEqual(answer, {"err": "Path is not a file: " + path}, request)
        self.assertFalse(os.path.exists(out))
        # "file.read" keeps its own answer for anything but a regular file.
        answers = run(self.box, [invoke("file.read", {"input_file": p}) for p in self.specials], timeout=TIMEOUT)
        self.assertEqual(answers, [{"err": f"File not found: '{p}'"} for p in self.specials])

    def test_files_past_the_limit_of_their_kind_are_refused(self):
        cases = [
            ("file.image.png_optimize", self.sparse("big.png", 512 * MiB + 1), "512 MiB, the limit for image files"),
            ("file.svg_to_png", self.sparse("big.svg", 256 * MiB + 1), "256 MiB, the limit for SVG files"),
        ]
        answers = run(self.box, [invoke(c, {"input_file": p, "output_file": str(self.files / "out.png")})
                                 for c, p, _ in cases], timeout=TIMEOUT)
        for (command, path, limit), answer in zip(cases, answers):
            self.assertEqual(answer, {"err": f"File too large: {path} is larger than {limit}"}, command)

    def template(self, name, **files):
        folder = self.box.app_data / "templates" / "v0.7" / "s" / "c" / name
        folder.mkdir(parents=True)
        for file_name, make in files.items():
            make(folder / file_name.replace("_", "."))
        return folder

    def test_template_files_that_are_not_regular_files(self):
        meta = lambda p: p.write_text('{"content_file": "index.html"}')
        fifo = os.mkfifo
        zero = lambda p: p.symlink_to("/dev/zero")

        def big(path):
            with open(path, "wb") as f:
                f.truncate(64 * MiB + 1)

        self.template("a-fifo-content", meta_json=meta, index_html=fifo, preview_webp=fifo)
        self.template("b-zero-content", meta_json=meta, index_html=zero, preview_webp=zero)
        self.template("c-big-content", meta_json=meta, index_html=big, preview_webp=big)
        self.template("d-fifo-meta", meta_json=fifo)
        self.template("e-zero-meta", meta_json=zero)
        where = {"scope": "s", "category": "c"}
        requests = [action_call("template.list_templates", where)]
        requests += [action_call("template.get_template_content", {**where, "template": t, "content_file": "index.html"})
                     for t in ("a-fifo-content", "b-zero-content", "c-big-content")]
        listing, *contents = run(self.box, requests, timeout=TIMEOUT)
        entries = json.loads(listing["ok"])["content"]
        # Descriptions that cannot be read leave their template out; previews are empty.
        self.assertEqual([(e["name"], e["preview"]) for e in entries],
                         [("a-fifo-content", []), ("b-zero-content", []), ("c-big-content", [])])
        self.assertEqual(contents, [{"err": "read content file error"}] * 3)
        log = self.box.log_text()
        root = self.box.app_data / "templates" / "v0.7" / "s" / "c"
        for template in ("a-fifo-content", "b-zero-content"):
            self.assertIn(f"Path is not a file: {root / template / 'index.html'}", log)
            self.assertIn(f"Path is not a file: {root / template / 'preview.webp'}", log)
        for template in ("d-fifo-meta", "e-zero-meta"):
            self.assertIn(f"Path is not a file: {root / template / 'meta.json'}", log)
        self.assertIn(f"is larger than 64 MiB, the limit for template files", log)


if __name__ == "__main__":
    unittest.main()
