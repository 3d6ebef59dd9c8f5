"""Programs, files and the environment end to end through qm-invoke."""

import base64
import json
import os
import pathlib
import subprocess
import unittest

from qm import QM_INVOKE, Sandbox, SandboxCase, action_call, config_call, invoke, run


def content(answer):
    """The content of a successful answer."""
    assert "ok" in answer, answer
    result = json.loads(answer["ok"])
    assert result["status"] == "ok", result
    return result["content"]


class ProgramsTest(SandboxCase):
    def test_shell_programs_through_action_call(self):
        answers = run(self.box, [
            action_call("shell.printf", {"arguments": ["<%s>", "a b", 1, [2, ["c"]], -4, 0.5, 1e21, "$HOME"]}),
            action_call("shell.sh", {"arguments": ["-c", "echo oops >&2; exit 2"]}),
            action_call("shell.sh", {"arguments": ["-c", "echo oops >&2; exit 2"], "ignore_error": False}),
            action_call("shell.qm-no-such-program"),
            action_call("shell.echo", {"arguments": [True]}),
            action_call("shell.sh", {"arguments": ["-c", "head -c 2000000 /dev/zero >&2; echo fine"]}),
        ])
        self.assertEqual(content(answers[0]), "<a b><1><2><c><-4><0.5><1000000000000000000000><$HOME>")
        self.assertEqual(answers[1], {"err": "oops"})
        self.assertEqual(content(answers[2]), "oops")
        self.assertEqual(answers[3], {"err": "No such file or directory (os error 2)"})
        self.assertEqual(answers[4], {"err": "Invalid type of command argument : true"})
        self.assertEqual(content(answers[5]), "fine")
        log = self.box.log_text()
        self.assertIn("ERROR project::commands::shell_cmd: Failed to executing command: oops", log)
        self.assertIn("WARN project::commands::shell_cmd: Ignoring error: oops", log)

    def test_a_blocked_call_does_not_delay_the_others(self):
        # The sleeping program is asked first; the other answers come first.
        answers = run(self.box, [
            action_call("shell.sleep", {"arguments": [2]}, id="slow"),
            action_call("is.dev", id="dev"),
            action_call("env.platform", id="platform"),
            invoke("semver.compare", {"version1": "1.10", "operator": ">", "version2": "1.9"}, id="semver"),
        ], args=("--keep-path", "--as-completed"))
        ids = [a["id"] for a in answers]
        self.assertEqual(ids[-1], "slow", answers)
        self.assertEqual(sorted(ids[:-1]), ["dev", "platform", "semver"])
        by_id = {a["id"]: a for a in answers}
        self.assertEqual(by_id["dev"], {"ok": "false", "id": "dev"})
        self.assertEqual(content(by_id["slow"]), "")
        self.assertEqual(content(by_id["platform"]), "linux")
        self.assertIs(content(by_id["semver"]), True)

    def test_files_written_and_read_back(self):
        out = self.box.root / "new" / "dir" / "out.bin"
        data = bytes(range(256))
        # Calls run side by side, so each step that needs the one before is its own run.
        steps = [
            invoke("file.write", {"output_file": str(out), "format": "base64",
                                  "content": base64.b64encode(data).decode()}),
            invoke("file.read", {"input_file": str(out), "format": "bytes"}),
            invoke("file.copy", {"input_file": str(out), "output_file": str(out)}),
            invoke("file.rename", {"input_path": str(out), "output_path": str(self.box.root / "moved.bin")}),
            invoke("file.read", {"input_file": str(self.box.root / "moved.bin"), "format": "base64"}),
            invoke("file.read", {"input_file": str(out)}),
            invoke("url.open", {"url": "--version"}),
        ]
        answers = [run(self.box, [step])[0] for step in steps]
        self.assertEqual(content(answers[0]), True)
        self.assertEqual(content(answers[1]), list(data))
        self.assertEqual(answers[2], {"err": "the source and destination are the same file"})
        self.assertEqual(json.loads(answers[3]["ok"])["output_paths"], [str(self.box.root / "moved.bin")])
        self.assertEqual(base64.b64decode(content(answers[4])), data)
        self.assertEqual(answers[5], {"err": f"File not found: '{out}'"})
        self.assertEqual(answers[6], {"err": '`url` must not begin with "-"'})

    def test_a_write_past_the_file_size_limit_fails_and_leftovers_go_at_the_next_start(self):
        settings = self.box.app_data / "settings" / "user"
        settings.mkdir(parents=True)
        (settings / ".ui.json.tmp-123456").write_text('{"left by a killed save": ')
        out = self.files / "big.txt"
        answers = run(self.box, [
            invoke("file.write", {"output_file": str(out), "content": "x" * 300000}),
            config_call("ui", "set", json.dumps({"big": "x" * 300000})),
            action_call("is.dev"),
        ], prefix=("prlimit", "--fsize=200000"))
        self.assertEqual(answers, [
            {"err": "File too large (os error 27)"},
            {"err": "Failed to set config: File too large (os error 27)"},
            {"ok": "false"},
        ])
        self.assertEqual(sorted(p.name for p in settings.iterdir()), ["file_function.json", "ui.json"])
        self.assertEqual(list(self.files.iterdir()), [])

    def test_child_programs_get_only_the_standard_descriptors(self):
        # Started without standard error: the log file would take descriptor 2,
        # and every standard error line would go into it as well.
        answers = run(self.box, [action_call("shell.ls", {"arguments": ["/proc/self/fd"]})],
                      prefix=("sh", "-c", 'exec "$0" "$@" 2>&-'))
        self.assertEqual(content(answers[0]).split(), ["0", "1", "2", "3"])  # 3: ls's own listing
        self.assertNotIn("[project] main start", self.box.log_text())

    def test_every_descriptor_of_the_program_is_closed_on_exec(self):
        proc = subprocess.Popen([str(QM_INVOKE), "--keep-path"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, env=self.box.env())
        try:
            proc.stdin.write(json.dumps(invoke("file.read", {"input_file": str(self.box.app_data / "settings" /
                                                                            "user" / "ui.json")})) + "\n")
            proc.stdin.flush()
            self.assertIn("ok", json.loads(proc.stdout.readline()))
            fdinfo = pathlib.Path(f"/proc/{proc.pid}/fdinfo")
            flags = {int(p.name): int(p.read_text().split("flags:")[1].split()[0], 8) for p in fdinfo.iterdir()}
        finally:
            proc.communicate(timeout=30)
        open_on_exec = [fd for fd, f in flags.items() if fd > 2 and not f & os.O_CLOEXEC]
        self.assertEqual(open_on_exec, [])
        self.assertGreater(len(flags), 3)  # the log file at least

    def test_environment(self):
        answers = run(self.box, [invoke(c) for c in
                                 ("env.platform", "env.arch", "env.is_debug", "env.app_data_dir", "env.home_dir")])
        self.assertEqual([content(a) for a in answers],
                         ["linux", "x86_64", False, str(self.box.app_data), str(self.box.home)])


if __name__ == "__main__":
    unittest.main()
