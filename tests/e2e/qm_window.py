"""Drives the real Quillmarsh window: Xvfb, WebKitWebDriver and selenium.

Each Window gets its own HOME and XDG_DATA_HOME with automatic updates
switched off, its own driver on a free port, and a time limit on every
client call.
"""
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.common.options import ArgOptions
from selenium.webdriver.remote.remote_connection import RemoteConnection

BUILD_DIR = os.environ.get("QM_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
PROGRAM = os.path.abspath(os.path.join(BUILD_DIR, "quillmarsh"))
CALL_LIMIT = 30  # seconds for any one client call
START_LIMIT = 90  # seconds for the session's start
RemoteConnection.set_timeout(CALL_LIMIT)


class Display:
    """An Xvfb server on a display number that it picks itself."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = r.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.strip().decode()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def display_for_module(module_globals):
    """setUpModule and tearDownModule for a test module whose windows share one display: it is the
    module's `display` while the module's tests run."""
    def set_up():
        module_globals["display"] = Display()

    def tear_down():
        module_globals["display"].stop()

    return set_up, tear_down


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def children_of(pid):
    """{child pid: name} of the processes whose parent is `pid`."""
    out = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        if int(fields[1]) == pid:
            out[int(text.split()[0])] = name
    return out


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1][0] != "Z"
    except OSError:
        return False


def wait_until(check, limit=10.0, step=0.05):
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


class Window:
    """One program run driven through WebDriver."""

    def __init__(self, display, env=None, ui_settings=None, files=None, program=PROGRAM, browser_name="Quillmarsh"):
        """`files` maps paths inside the application data folder to their text, written before the start;
        `program` is the program to start (an installed copy, say) and `browser_name` the name it gives
        its automation sessions."""
        self.program_name = os.path.basename(str(program))[:15]  # as /proc shows it
        self.home = tempfile.mkdtemp(prefix="qm-e2e-")
        self.data = os.path.join(self.home, "data")
        settings = os.path.join(self.data, "Quillmarsh", "settings", "user")
        os.makedirs(settings)
        for relative, text in (files or {}).items():
            path = os.path.join(self.data, "Quillmarsh", relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        ui = {"switchAutoUpdate": False}
        ui.update(ui_settings or {})
        with open(os.path.join(settings, "ui.json"), "w") as f:
            json.dump(ui, f, indent=2)
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=self.data, DISPLAY=display.name,
                        QUILLMARSH_RELEASE_SERVER="https://127.0.0.1:9")
        self.env.pop("QUILLMARSH_TEST_DIALOGS", None)
        self.env.pop("QUILLMARSH_TEST_DROP", None)
        self.env.update(env or {})
        self.port = free_port()
        self.driver_log = open(os.path.join(self.home, "driver.log"), "wb")
        self.started = time.monotonic()
        self.driver_proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=self.env,
                                            stdout=self.driver_log, stderr=subprocess.STDOUT,
                                            start_new_session=True)
        self.driver = None
        try:
            if not wait_until(self._port_open, 20):
                raise RuntimeError("WebKitWebDriver did not start")
            options = ArgOptions()
            options.set_capability("browserName", browser_name)
            options.set_capability("webkitgtk:browserOptions", {"binary": str(program), "args": ["--automation"]})
            # Starting the program and WebKit's processes is the one call that waits on the whole
            # machine: under the load of a full parallel run it has passed 30 s.
            RemoteConnection.set_timeout(START_LIMIT)
            try:
                self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{self.port}", options=options)
            finally:
                RemoteConnection.set_timeout(CALL_LIMIT)
            # The connection pool took its time limit when it was made: make it again with CALL_LIMIT.
            executor = self.driver.command_executor
            executor._conn = executor._get_connection_manager()
            self.driver.set_script_timeout(CALL_LIMIT)
            # The page runs after its first drawing (the frame in index.html): tests begin once it has
            # replaced that frame. A page that never does fails the test's own checks.
            wait_until(lambda: self.driver.execute_script("return !document.querySelector('[data-skeleton]')"), 20)
        except BaseException:
            self.close()
            raise

    def _port_open(self):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    @property
    def program_pid(self):
        kids = children_of(self.driver_proc.pid)
        pids = [p for p, name in kids.items() if name == self.program_name]
        return pids[0] if pids else None

    def invoke(self, command, args):
        """Calls the page's bridge: ["ok", answer text] or ["err", error text]."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__QUILLMARSH__.invoke(arguments[0], arguments[1])"
            "  .then((a) => done(['ok', a]), (e) => done(['err', e]));", command, args)

    def log_text(self):
        text = ""
        for path in sorted(glob.glob(os.path.join(self.data, "Quillmarsh", "logs", "*.log"))):
            with open(path, encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def close(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:
                pass
            self.driver = None
        if self.driver_proc.poll() is None:
            try:
                os.killpg(self.driver_proc.pid, signal.SIGTERM)
                self.driver_proc.wait(10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.driver_proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.driver_log.close()
        shutil.rmtree(self.home, ignore_errors=True)
