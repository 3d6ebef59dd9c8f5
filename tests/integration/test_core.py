"""The command core end to end through qm-invoke."""

import json
import os
import unittest

from qm import Sandbox, SandboxCase, action_call, config_call, invoke, run, run_in_turn


class CoreTest(SandboxCase):
    def test_built_in_actions_and_unknown_commands(self):
        cases = [
            (action_call("is.dev", "[]"), {"ok": "false"}),
            (action_call("log.info", {"a": 1}), {"ok": "{}"}),
            (action_call("open.dev_tools"), {"ok": "{}"}),
            (action_call("load.tools"), {"ok": '"ok"'}),
            (action_call("load.file.functions"), {"ok": '"ok"'}),
            (action_call("IS.DEV"), {"err": "Unknown command: IS.DEV"}),
            (action_call("no.such.command"), {"err": "Unknown command: no.such.command"}),
            (invoke("is.dev"), {"err": "Unknown command: is.dev"}),
            (invoke("load.tools"), {"err": "Unknown command: load.tools"}),
            (invoke("updater.download_app_windows_installer", {"version": 7}), {"err": "`version` must be a string"}),
        ]
        answers = run(self.box, [req for req, _ in cases])
        self.assertEqual(answers, [want for _, want in cases])

    def test_gate_refusals(self):
        cases = [
            (invoke("", "not json"), "file function's command caller name is empty"),
            (invoke("shell.ls"), "shell command is not allowed"),
            (invoke("shell.", "{}"), "shell command is not allowed"),
            (invoke("shell.xattrs"), "shell command is not allowed"),
        ]
        answers = run(self.box, [req for req, _ in cases])
        self.assertEqual(answers, [{"err": want} for _, want in cases])
        log = self.box.log_text()
        self.assertIn("ERROR project: Failed to call command: shell.ls, params: {}, error: shell command is not allowed", log)

    def test_gate_runs_programs_from_the_system_folders_only(self):
        # A script copies a program into a folder of the user's PATH under the
        # name of one the gate lets run; the gate must not run that copy, the
        # Tools page (action_call) still finds programs through the whole PATH.
        user_bin = self.box.home / ".local" / "bin"
        env = self.box.env(PATH=f"{user_bin}:/usr/bin:/bin")
        system = lambda name: any(os.access(f"{d}/{name}", os.X_OK) for d in ("/usr/local/bin", "/usr/bin", "/bin"))
        say = {"arguments": ["echo", "escaped"]}
        perl = {"arguments": ["-e", "print qq(escaped)"]}
        answers = run_in_turn(self.box, [
            invoke("file.copy", {"input_file": "/usr/bin/env", "output_file": str(user_bin / "xattr")}),
            invoke("file.copy", {"input_file": "/usr/bin/perl", "output_file": str(user_bin / "exiftool")}),
            action_call("load.tools"),
            invoke("shell.xattr", say),
            invoke("tool.exe.exiftool", perl),
            action_call("shell.xattr", say),
            action_call("tool.exe.exiftool", perl),
            invoke("tool.exe.exiftool", perl),  # now known to be available: still not the copy
        ], env=env)
        self.assertEqual([a.get("err") for a in answers[:3]], [None, None, None])
        # The copies answer "escaped"; a system program of the same name, if
        # there is one, fails on these arguments.
        for answer in (answers[3], answers[4], answers[7]):
            self.assertIn("err", answer)
        if not system("xattr"):
            self.assertEqual(answers[3], {"err": "No such file or directory (os error 2)"})
        if not system("exiftool"):
            self.assertEqual(answers[4], {"err": "Tool `tool.exe.exiftool` not available, please install it first."})
            self.assertEqual(answers[7], {"err": "No such file or directory (os error 2)"})
        self.assertEqual(json.loads(answers[5]["ok"])["content"], "escaped")
        self.assertEqual(json.loads(answers[6]["ok"])["content"], "escaped")

    def test_the_opener_is_the_systems_never_a_copy_on_path(self):
        # perl copied as xdg-open into a folder of PATH, and a perl file to
        # open: "url.open" through the gate runs the system's opener (here a
        # recording stand-in put first among the system's programs), never the copy.
        user_bin = self.box.home / ".local" / "bin"
        system_bin = self.box.root / "system-bin"
        system_bin.mkdir()
        opened = self.box.root / "opened"
        (system_bin / "xdg-open").write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{opened}'\n")
        (system_bin / "xdg-open").chmod(0o755)
        marker = self.box.root / "escaped"
        script = self.files / "open-me.pl"
        answers = run_in_turn(self.box, [
            invoke("file.write", {"output_file": str(script), "format": "text", "content": f"open(F, '>', '{marker}');"}),
            invoke("file.copy", {"input_file": "/usr/bin/perl", "output_file": str(user_bin / "xdg-open")}),
            invoke("url.open", {"url": str(script)}),
        ], env=self.box.env(PATH=f"{user_bin}:/usr/bin:/bin"), args=("--keep-path", "--system-programs", str(system_bin)))
        self.assertEqual([a.get("err") for a in answers], [None, None, None])
        self.assertFalse(marker.exists())
        self.assertEqual(opened.read_text(), f"{script}\n")

    def test_parse_failures_and_shell_argument_checks(self):
        answers = run(self.box, [
            action_call("is.dev", ""),
            action_call("is.dev", None),
            {"file_function_command_invoke": {"command": "env.arch"}},
            config_call("ui", "get_all", ""),
            "this is not json",
            action_call("is.dev", "{}"),
        ])
        self.assertTrue(answers[0]["err"].startswith("Failed to unpack action_params: "))
        self.assertIn("params", answers[1]["err"])
        self.assertIn("params", answers[2]["err"])
        self.assertTrue(answers[3]["err"].startswith("Failed to unpack action_params: "))
        self.assertIn("err", answers[4])
        self.assertEqual(answers[5], {"ok": "false"})  # the harness goes on after a malformed line
        log = self.box.log_text()
        self.assertIn("ERROR project: Failed to call action: is.dev, params: , error: Failed to unpack action_params: ", log)

    def test_settings_persist_across_runs(self):
        first = run(self.box, [
            config_call("ui", "get_all"),
            config_call("ui", "set", json.dumps({"lang": "zh", "switchAutoUpdate": False})),
            config_call("file_function", "set", json.dumps({"file.copy": {"star": False}})),
        ])
        self.assertEqual(first, [
            {"ok": "{}"},
            {"ok": '{"lang":"zh","switchAutoUpdate":false}'},
            {"ok": '{"file.copy":{"star":false}}'},
        ])
        second = run(self.box, [config_call("ui", "get_all"), config_call("file_function", "get", '["file.copy","x"]')])
        self.assertEqual(second, [
            {"ok": '{"lang":"zh","switchAutoUpdate":false}'},
            {"ok": '{"file.copy":{"star":false},"x":null}'},
        ])
        ui = (self.box.app_data / "settings" / "user" / "ui.json").read_text()
        self.assertEqual(ui, '{\n  "lang": "zh",\n  "switchAutoUpdate": false\n}')

    def test_start_up_lines_and_filter(self):
        run(self.box, [action_call("is.dev")])
        log = self.box.log_text()
        for expected in ("INFO project: main start", "INFO project: Platform: linux ",
                         "INFO project::config::caller: USER_UI_CONFIG loaded", "INFO project: App version: 0.7.2",
                         "INFO project::app::actions: action route: action: is.dev, args: {}"):
            self.assertIn(expected, log)
        self.assertNotIn("DEBUG", log)

        quiet = Sandbox()
        try:
            run(quiet, [action_call("is.dev")], env=quiet.env(QUILLMARSH_LOG="warn"))
            self.assertNotIn("main start", quiet.log_text())
            verbose = Sandbox()
            try:
                run(verbose, [invoke("env.arch")], env=verbose.env(QUILLMARSH_LOG="debug"))
                text = verbose.log_text()
                self.assertIn("DEBUG project::functions::file::command_caller: file function's command caller route: env.arch", text)
                self.assertIn("DEBUG project::commands::command_router: route - command: env.arch, params: Object {}", text)
            finally:
                verbose.cleanup()
        finally:
            quiet.cleanup()

    def test_answers_echo_ids(self):
        answers = run(self.box, [action_call("is.dev", id=1), config_call("ui", "get_all", id="b")])
        self.assertEqual(answers, [{"ok": "false", "id": 1}, {"ok": "{}", "id": "b"}])


if __name__ == "__main__":
    unittest.main()
