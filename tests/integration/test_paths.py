"""Path commands end to end through qm-invoke."""

import json
import os
import unittest

from qm import Sandbox, SandboxCase, action_call, invoke, run


def content(answer):
    if "ok" not in answer:
        raise AssertionError(f"command failed: {answer}")
    return json.loads(answer["ok"])["content"]


class PathsTest(SandboxCase):
    def test_selection_with_a_link_cycle(self):
        sel = self.files / "sel"
        (sel / "sub").mkdir(parents=True)
        (sel / "a.PNG").write_text("")
        (sel / "sub" / "b.md").write_text("")
        os.symlink("..", sel / "sub" / "back")
        os.symlink(str(sel), sel / "sub" / "top")
        answers = run(self.box, [action_call("path.parse_for_task", {"input_paths": [str(sel)]})], timeout=20)
        got = content(answers[0])
        self.assertEqual(sorted(got["file_exts"]), ["/dirs", "/files", "md", "png"])
        self.assertTrue(got["is_multiple_files"])
        self.assertEqual(got["paths"][0]["rel_full"], str(sel))
        self.assertEqual(got["file_functions"], {"items": {}, "names": []})

    def test_home_forms_and_listing(self):
        home = str(self.box.home)
        (self.box.home / "notes").mkdir()
        (self.box.home / "notes" / "x.txt").write_text("")
        answers = run(self.box, [
            invoke("path.relative.with_home_dir", {"input_paths": [home + "/notes", home + "2/x"]}),
            invoke("path.absolute.with_home_dir", {"input_paths": ["~/notes~/a"]}),
            invoke("dir.list", {"dir": home + "/notes", "pattern": "txt$", "is_full_path": True}),
            invoke("path.make_unused_path", {"input_path": home + "/notes/x.txt"}),
            invoke("path.join", {"parts": []}),
        ])
        self.assertEqual(content(answers[0]), ["~/notes", home + "2/x"])
        self.assertEqual(content(answers[1]), [home + "/notes~/a"])
        self.assertEqual(content(answers[2]), [home + "/notes/x.txt"])
        self.assertEqual(content(answers[3]), home + "/notes/x-1.txt")
        self.assertEqual(answers[4], {"err": "`parts` must not be empty"})

    def test_delete_for_good_and_to_the_trash(self):
        inside = self.box.app_data / "downloads" / "old.zip"
        inside.parent.mkdir(parents=True)
        inside.write_text("z")
        outside = self.files / "desk.txt"
        outside.write_text("d")
        answers = run(self.box, [
            invoke("path.delete", {"input_paths": [str(inside), str(outside), str(self.box.app_data / "gone")]}),
        ])
        self.assertEqual(content(answers[0]), 2)
        self.assertFalse(inside.exists())
        self.assertFalse(outside.exists())
        self.assertTrue((self.box.data / "Trash" / "files" / "desk.txt").exists())
        self.assertFalse((self.box.data / "Trash" / "files" / "old.zip").exists())

    def test_locate_falls_back_to_xdg_open(self):
        bin_dir = self.box.root / "bin"
        bin_dir.mkdir()
        log = self.box.root / "xdg.log"
        script = bin_dir / "xdg-open"
        script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{log}'\n")
        script.chmod(0o755)
        (self.box.home / "a.txt").write_text("")
        env = self.box.env()
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("XDG_RUNTIME_DIR", None)
        answers = run(self.box, [invoke("path.locate", {"input_paths": ["~/a.txt", "-x", "~/missing"]})], env=env,
                      args=("--keep-path", "--system-programs", str(bin_dir)))
        self.assertIsNone(content(answers[0]))
        self.assertEqual(log.read_text(), f"{self.box.home}\n")


if __name__ == "__main__":
    unittest.main()
