"""Helpers for driving build/qm-invoke in integration tests."""

import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = pathlib.Path(os.environ.get("QM_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build"))
QM_INVOKE = BUILD_DIR / "qm-invoke"


class Sandbox:
    """A fresh HOME and XDG_DATA_HOME, removed afterwards."""

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="qm-it-"))
        self.home = self.root / "home"
        self.data = self.root / "data"
        self.home.mkdir()
        self.data.mkdir()

    @property
    def app_data(self):
        return self.data / "Quillmarsh"

    def env(self, **extra):
        env = dict(os.environ)
        env.update(HOME=str(self.home), XDG_DATA_HOME=str(self.data))
        env.pop("QUILLMARSH_LOG", None)
        env.update(extra)
        return env

    def log_text(self):
        logs = self.app_data / "logs"
        return "".join(p.read_text() for p in sorted(logs.glob("app_r*.log"))) if logs.exists() else ""

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class SandboxCase(unittest.TestCase):
    """A test with its own sandbox (self.box) and a folder for its files (self.files)."""

    def setUp(self):
        self.box = Sandbox()
        self.files = self.box.root / "files"
        self.files.mkdir()

    def tearDown(self):
        self.box.cleanup()


def config_call(scope, action, params="{}", **kw):
    return {"config_call": {"scope": scope, "action": action, "params": params}, **kw}


def action_call(action, params="{}", **kw):
    body = {"action": action}
    if params is not None:
        body["params"] = params if isinstance(params, str) else json.dumps(params)
    return {"action_call": body, **kw}


def invoke(command, params="{}", **kw):
    if not isinstance(params, str):
        params = json.dumps(params)
    return {"file_function_command_invoke": {"command": command, "params": params}, **kw}


def run(sandbox, requests, args=("--keep-path",), timeout=60, env=None, prefix=()):
    """Sends the requests (dicts or raw lines) and answers the parsed answer lines.
    `prefix`: a program that starts qm-invoke (prlimit, setpriv)."""
    lines = [r if isinstance(r, str) else json.dumps(r) for r in requests]
    proc = subprocess.run(
        [*prefix, str(QM_INVOKE), *args],
        input="\n".join(lines) + "\n",
        capture_output=True,
        text=True,
        timeout=timeout,
        env=env or sandbox.env(),
    )
    if proc.returncode != 0:
        raise AssertionError(f"qm-invoke exited {proc.returncode}: {proc.stderr}")
    return [json.loads(l) for l in proc.stdout.splitlines() if l.strip()]


def run_in_turn(sandbox, requests, env=None, timeout=60, args=("--keep-path",)):
    """Sends the requests one at a time, each after the previous answer, so
    that each call is over before the next one starts (a load before the calls
    that read the registries, a copy before the program it makes is run)."""
    answers = []
    with subprocess.Popen([str(QM_INVOKE), *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, env=env or sandbox.env()) as proc:
        try:
            for request in requests:
                proc.stdin.write(json.dumps(request) + "\n")
                proc.stdin.flush()
                answers.append(json.loads(proc.stdout.readline()))
            proc.stdin.close()
            proc.wait(timeout=timeout)
        finally:
            if proc.poll() is None:
                proc.kill()
    return answers
