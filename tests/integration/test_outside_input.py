"""Hostile input from the page, a plug-in or a file, end to end through qm-invoke:
deep nesting, NUL characters, forged log lines, and a flood of blocking calls."""

import json
import os
import re
import subprocess
import unittest

from qm import QM_INVOKE, SandboxCase, action_call, config_call, invoke, run

DEEP = "[" * 24000 + "]" * 24000  # 48 KB; once enough to overflow the stack
NESTED = "JSON nested too deeply: more than 256 levels"


class NestingTest(SandboxCase):
    def test_deep_texts_from_the_page_and_plugins_are_refused(self):
        deep_object = '{"array":' + DEEP + ',"index":0}'
        answers = run(self.box, [
            action_call("log.info", DEEP),
            invoke("array.get", deep_object),
            action_call("array.get", deep_object),
            config_call("ui", "set", '{"k":' + DEEP + '}'),
            config_call("ui", "set_all", DEEP),
            action_call("shell.echo", '{"arguments":' + DEEP + '}'),
            action_call("path.absolute.with_home_dir", '{"input_paths":' + DEEP + '}'),
            action_call("is.dev", "{}"),
        ])
        for answer in answers[:-1]:
            self.assertIn(NESTED, answer.get("err", ""), answer)
        self.assertEqual(answers[-1], {"ok": "false"})

    def test_a_deep_settings_file_is_kept_aside_and_the_program_starts(self):
        ui = self.box.app_data / "settings" / "user" / "ui.json"
        ui.parent.mkdir(parents=True)
        ui.write_text('{"lang":' + DEEP + '}')
        answers = run(self.box, [config_call("ui", "get_all"), config_call("ui", "set", '{"lang":"en"}')])
        self.assertEqual(answers, [{"ok": "{}"}, {"ok": '{"lang":"en"}'}])
        self.assertEqual(ui.with_name("ui.json.bad").read_text(), '{"lang":' + DEEP + '}')
        self.assertIn("Failed to load USER_UI_CONFIG: " + NESTED, self.box.log_text())


class NulCharacterTest(SandboxCase):
    def test_texts_with_nul_are_refused_and_nothing_is_touched(self):
        important = self.files / "important.txt"
        keep = self.files / "keep.json"
        important.write_text("important")
        keep.write_text("keep")
        data = str(self.box.app_data)
        f = str(self.files)
        cases = [
            (invoke("file.write", {"output_file": f"{important}\0.new", "content": "x"}), "`output_file`"),
            (action_call("path.delete", {"input_paths": [f"{keep}\0.old"]}), "`input_paths`"),
            (action_call("path.delete", {"input_paths": [data + "/\0"]}), "`input_paths`"),
            (action_call("path.delete", {"paths": [f"{f}/other", data + "/\0"]}), "`paths`"),
            (invoke("file.copy", {"input_file": f"{keep}\0x", "output_file": f"{f}/copy"}), "`input_file`"),
            (invoke("file.rename", {"input_file": str(keep), "output_file": f"{important}\0.x"}), "`output_file`"),
            (invoke("file.count_files", {"input_paths": [f"{f}\0"]}), "`input_paths`"),
            (invoke("path.exists", {"path": f"{keep}\0"}), "`path`"),
            (invoke("path.parse_for_task", {"input_paths": [f"{keep}\0"]}), "`input_paths`"),
            (invoke("path.join", {"parts": [f, "a\0b"]}), "`parts`"),
            (invoke("path.new_temp_file_path", {"parent_dir": f"{f}\0/x"}), "`parent_dir`"),
            (invoke("path.relative.with_home_dir", {"input_paths": ["~/a\0"]}), "`input_paths`"),
            (action_call("shell.touch", {"arguments": [f"{f}/made\0.txt"]}), "`arguments`"),
            (action_call("shell.touch\0x", {"arguments": [f"{f}/made.txt"]}), "`command`"),
            (invoke("env.arch\0x", {}), "`command`"),
            (action_call("url.open", {"url": "https://example.org/\0-x"}), "`url`"),
            (action_call("http.download_file", {"url": "https://127.0.0.1:1/\0", "output_file": f"{f}/d"}), "`url`"),
            (action_call("http.download_file", {"url": "https://127.0.0.1:1/", "output_file": f"{f}/d\0"}),
             "`output_file`"),
        ]
        answers = run(self.box, [req for req, _ in cases])
        for (req, what), answer in zip(cases, answers):
            self.assertTrue(answer.get("err", "").startswith(what + " holds a NUL character: "), (req, answer))
        self.assertEqual(important.read_text(), "important")
        self.assertEqual(keep.read_text(), "keep")
        self.assertEqual(sorted(p.name for p in self.files.iterdir()), ["important.txt", "keep.json"])
        self.assertTrue((self.box.app_data / "settings" / "user" / "ui.json").exists())


class LogLineTest(SandboxCase):
    def test_caller_text_is_written_escaped_one_line_per_event(self):
        forged = "\n2026-01-01 00:00:00 +00:00 ERROR project: forged\r\x1b[2J"
        run(self.box, [
            action_call("no.such" + forged, "{}"),
            action_call("log.info", '{\n"a": "b' + forged.replace("\n", "\\n") + '"}'),
            action_call("log.info", "[\n1\n]"),
            config_call("ui" + forged, "get_all"),
            config_call("ui", "get" + forged),
            invoke("env.arch" + forged, "{}"),
        ])
        log = self.box.log_text()
        stamp = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)? [+-]\d\d:\d\d [A-Z]+ ")
        for line in log.split("\n")[:-1]:
            self.assertRegex(line, stamp)
            self.assertNotRegex(line, "[\r\x1b]")
        self.assertNotRegex(log, r"(?m)^2026-01-01 00:00:00 \+00:00 ERROR project: forged")
        self.assertIn(r"no.such\n2026-01-01 00:00:00 +00:00 ERROR project: forged\r\u{1b}[2J", log)


class BlockingCallsTest(SandboxCase):
    """Programs wait on a pool of their own; under a process limit no call
    aborts the program, and a thread that cannot be made is an error answer."""

    UID = 54321  # a user of its own: the process limit counts that user's threads

    def run_as_limited_user(self, requests, nproc):
        for path in [self.box.root, *self.box.root.rglob("*")]:
            os.chown(path, self.UID, self.UID)
        lines = "\n".join(json.dumps(r) for r in requests) + "\n"
        proc = subprocess.run(
            ["prlimit", f"--nproc={nproc}", "setpriv", f"--reuid={self.UID}", f"--regid={self.UID}",
             "--clear-groups", str(QM_INVOKE), "--keep-path", "--as-completed"],
            input=lines, capture_output=True, text=True, timeout=300, env=self.box.env())
        self.assertEqual(proc.returncode, 0, proc.stderr[-2000:])
        return [json.loads(l) for l in proc.stdout.splitlines()]

    def test_is_dev_answers_while_two_thousand_programs_wait(self):
        requests = [action_call("shell.sleep", {"arguments": ["3"]}, id=f"long{i}") for i in range(200)]
        requests.append(action_call("is.dev", "{}", id="is.dev"))
        requests += [action_call("shell.sleep", {"arguments": ["0.05"]}, id=f"short{i}") for i in range(1800)]
        answers = self.run_as_limited_user(requests, nproc=300)
        self.assertEqual(len(answers), 2001)
        # The first program to end takes three seconds; is.dev answers before.
        self.assertEqual(answers[0], {"ok": "false", "id": "is.dev"})
        failed = [a for a in answers if "err" in a]
        self.assertEqual(failed, [])

    def test_no_thread_at_all_gives_error_answers(self):
        answers = self.run_as_limited_user([action_call("is.dev", "{}"), action_call("shell.true", "{}")], nproc=1)
        self.assertEqual(len(answers), 2)
        for answer in answers:
            self.assertTrue(answer.get("err", "").startswith("Cannot start a worker thread: "), answer)


if __name__ == "__main__":
    unittest.main()
