"""The real window: title, size, the bridge, grants and closing."""
import glob
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import qm_window
from selenium.common.exceptions import WebDriverException

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.win = qm_window.Window(display)

    @classmethod
    def tearDownClass(cls):
        cls.win.close()

    def test_title_and_size(self):
        d = self.win.driver
        self.assertEqual(d.title, "Quillmarsh")
        size = d.execute_script("return [window.innerWidth, window.innerHeight]")
        self.assertEqual(size, [800, 600])
        self.assertTrue(d.current_url.startswith("quillmarsh://localhost/"), d.current_url)

    def test_first_drawing_is_the_home_page_frame(self):
        """index.html carries a frame of the home page, drawn before the scripts run: the page replaces it
        when it draws, and each of its parts sits where the page draws the same part."""
        d = self.win.driver
        self.assertTrue(d.execute_script(
            "return performance.getEntriesByName('first-contentful-paint').length === 1"))
        self.assertEqual(d.execute_script("return document.querySelectorAll('[data-skeleton]').length"), 0)
        # Each part of the frame and the part of the page it stands for.
        parts = [(f'[data-frame-{kind}="{name}"]{inner}', f'[data-{kind}="{name}"]{inner}')
                 for kind, name, inner in [("route", "/", ""), ("route", "/tools", ""), ("route", "/settings", ""),
                                           ("action", "landing-files", ""), ("action", "landing-folders", ""),
                                           ("route", "/", " svg"), ("route", "/tools", " svg"),
                                           ("action", "landing-folders", " svg")]]
        rects = """const rects = (root, selectors) => selectors.map((s) => {
                       const e = root.querySelector(s); if (!e) return null;
                       const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });"""
        page = d.execute_script(rects + "return rects(document, arguments[0]);", [p for _, p in parts])
        # The frame as it was served, laid over the page at the same place (with the page's styles, which it
        # must not need), then taken away again.
        frame = d.execute_async_script(rects + """
            const done = arguments[arguments.length - 1];
            fetch('/').then((r) => r.text()).then((text) => {
              const served = new DOMParser().parseFromString(text, 'text/html').getElementById('root');
              const over = document.createElement('div');
              over.style.cssText = 'position: fixed; inset: 0;';
              over.innerHTML = served.innerHTML;
              document.body.appendChild(over);
              const found = rects(over, arguments[0]);
              over.remove();
              done(found);
            }, (e) => done(String(e)));""", [f for f, _ in parts])
        self.assertNotIn(None, page)
        for (selector, _), drawn, framed in zip(parts, page, frame):
            with self.subTest(part=selector):
                self.assertIsNotNone(framed)
                for a, b in zip(drawn, framed):
                    self.assertAlmostEqual(a, b, delta=1)

    def test_the_notices_container_has_no_filter(self):
        """The notices' container spans the window: a filter on it keeps a window-sized image off screen
        (about 10 MiB of the page's memory), redrawn with the page."""
        self.assertEqual(self.win.driver.execute_script(
            "return getComputedStyle(document.querySelector('[data-rht-toaster]')).filter;"), "none")

    def test_bridge_answers(self):
        cases = [
            ("plugin:app|version", {}, ["ok", '"0.7.2"']),
            ("plugin:app|name", {}, ["ok", '"Quillmarsh"']),
            ("action_call", {"action": "is.dev", "params": "{}"}, ["ok", "false"]),
            ("config_call", {"scope": "ui", "action": "get_all", "params": "{}"},
             ["ok", '{"switchAutoUpdate":false}']),
        ]
        for command, args, expected in cases:
            with self.subTest(command=command):
                self.assertEqual(self.win.invoke(command, args), expected)

    def test_refused_calls(self):
        cases = [
            ("plugin:window|close", {}, "Command not allowed: plugin:window|close"),
            ("plugin:process|exit", {}, "Command not allowed: plugin:process|exit"),
            ("plugin:updater|install", {}, "Command not allowed: plugin:updater|install"),
            ("plugin:webview|create_webview_window", {}, "Command not allowed: plugin:webview|create_webview_window"),
            ("config_call", {"scope": "ui", "action": "get_all"}, "command config_call missing required key params"),
            ("action_call", {"action": "is.dev", "params": {}},
             "invalid args `params` for command `action_call`: expected a string"),
        ]
        for command, args, error in cases:
            with self.subTest(command=command):
                self.assertEqual(self.win.invoke(command, args), ["err", error])
        # the window is still there and answers
        self.assertEqual(self.win.invoke("plugin:app|version", {})[0], "ok")

    def test_installing_an_update_needs_a_check_first(self):
        self.assertEqual(self.win.invoke("plugin:updater|download_and_install", {}),
                         ["err", "No update to install: check for updates first"])

    def test_parallel_calls_all_answer(self):
        answers = self.win.driver.execute_async_script(
            "const done = arguments[0];"
            "const calls = [];"
            "for (let i = 0; i < 200; i++) calls.push(window.__QUILLMARSH__.invoke('action_call',"
            "  {action: 'is.dev', params: '{}'}));"
            "Promise.all(calls).then(done, (e) => done(String(e)));")
        self.assertEqual(answers, ["false"] * 200)

    def test_navigation_away_is_refused(self):
        d = self.win.driver
        d.execute_script("window.location.href = 'file:///etc/hostname'")
        d.execute_script("window.open('https://example.com/')")
        time.sleep(0.5)
        self.assertTrue(d.current_url.startswith("quillmarsh://localhost/"), d.current_url)
        self.assertEqual(len(d.window_handles), 1)


class ClosingTest(unittest.TestCase):
    def test_closing_the_window_kills_the_children(self):
        win = qm_window.Window(display)
        try:
            pid = win.program_pid
            self.assertIsNotNone(pid)
            children = qm_window.children_of(pid)
            self.assertTrue(children, "WebKit's processes are children of the program")
            win.driver.close()
            self.assertTrue(qm_window.wait_until(lambda: not qm_window.alive(pid), 15), "the program ended")
            log = win.log_text()
            self.assertIn("INFO project: Closing app, kill all child processes...", log)
            self.assertIn(f"INFO project: Current process id: {pid}", log)
            for child, name in children.items():
                self.assertIn(f"INFO project: Killed child process: {child}, {name}", log)
                self.assertTrue(qm_window.wait_until(lambda: not qm_window.alive(child), 10), name)
        finally:
            win.close()

    def test_closing_the_window_kills_a_running_program(self):
        win = qm_window.Window(display)
        try:
            kind, text = win.invoke("action_call", {"action": "shell.true", "params": '{"arguments":[]}'})
            if kind == "err" and "Unknown command" in text:
                self.skipTest("the back end does not run \"shell.\" programs yet: " + text)
            pid = win.program_pid
            win.driver.execute_script(
                "window.__QUILLMARSH__.invoke('action_call', {action: 'shell.sleep', params: '{\"arguments\":[\"30\"]}'})")
            find_sleep = lambda: [c for c, name in qm_window.children_of(pid).items() if name == "sleep"]
            sleeping = qm_window.wait_until(find_sleep, 15)
            self.assertTrue(sleeping, "the program started sleep")
            win.driver.close()
            self.assertTrue(qm_window.wait_until(lambda: not qm_window.alive(pid), 15), "the program ended")
            self.assertTrue(qm_window.wait_until(lambda: not qm_window.alive(sleeping[0]), 10))
            self.assertIn(f"INFO project: Killed child process: {sleeping[0]}, sleep", win.log_text())
        finally:
            win.close()

    def test_restart_ends_the_children_and_starts_again(self):
        win = qm_window.Window(display)
        try:
            pid = win.program_pid
            helpers = qm_window.children_of(pid)
            try:
                win.driver.execute_script("window.__QUILLMARSH__.invoke('plugin:process|restart', {})")
            except WebDriverException:
                pass  # the session may end with the old window before the script's answer arrives
            logs = os.path.join(win.data, "Quillmarsh", "logs", "*.log")
            started_again = lambda: len(glob.glob(logs)) == 2 and "App version: 0.7.2" in win.log_text().split(
                "main start")[-1]
            self.assertTrue(qm_window.wait_until(started_again, 30), win.log_text())
            self.assertTrue(qm_window.alive(pid), "the same process runs the program again")
            for child, name in helpers.items():
                self.assertTrue(qm_window.wait_until(lambda: not qm_window.alive(child), 10), name)
                self.assertIn(f"INFO project: Killed child process: {child}, {name}", win.log_text())
        finally:
            win.driver = None  # the session went with the old window
            win.close()

    def test_asked_to_end_it_closes_the_window(self):
        home = tempfile.mkdtemp(prefix="qm-e2e-")
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), DISPLAY=display.name)
        proc = subprocess.Popen([qm_window.PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # WebKit's two processes; a passing helper (dbus-launch, started when no session bus is
            # known) ends by itself and is not the program's to end.
            def webkit_helpers():
                found = {pid: name for pid, name in qm_window.children_of(proc.pid).items() if name.startswith("WebKit")}
                return len(found) >= 2 and found
            helpers = qm_window.wait_until(webkit_helpers, 30)
            self.assertTrue(helpers, "WebKit's processes started")
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(30), 0)
            logs = glob.glob(os.path.join(home, "data", "Quillmarsh", "logs", "*.log"))
            with open(logs[0], encoding="utf-8") as f:
                log = f.read()
            self.assertIn("INFO project: Closing app, kill all child processes...", log)
            for child, name in helpers.items():
                self.assertIn(f"INFO project: Killed child process: {child}, {name}", log)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            shutil.rmtree(home, ignore_errors=True)

    def test_asked_to_end_at_any_moment_of_the_start(self):
        """SIGTERM at 20 moments of the first two seconds: before the window, while WebKit starts, after.

        The moments count from when the program catches the signal (its status
        in /proc says so): before that only the system's loader has run, and
        the program has started no process. Each run ends with status 0 and
        leaves no WebKit process behind, found by a mark in its environment."""
        caught = lambda pid: int(_status_field(pid, "SigCgt") or "0", 16) & (1 << (signal.SIGTERM - 1))
        for step in range(20):
            delay = step * 2.0 / 19
            with self.subTest(delay=round(delay, 2)):
                home = tempfile.mkdtemp(prefix="qm-e2e-")
                mark = f"qm-signal-run-{os.getpid()}-{step}"
                env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), DISPLAY=display.name,
                           QM_E2E_RUN_MARK=mark)
                proc = subprocess.Popen([qm_window.PROGRAM], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                try:
                    # No child process exists before the signal is caught.
                    deadline = time.monotonic() + 20
                    while not caught(proc.pid) and time.monotonic() < deadline:
                        if qm_window.children_of(proc.pid) and not caught(proc.pid):
                            self.fail("a process was started before SIGTERM was caught")
                        time.sleep(0.0005)
                    self.assertTrue(caught(proc.pid), "the program catches SIGTERM")
                    time.sleep(delay)
                    proc.send_signal(signal.SIGTERM)
                    self.assertEqual(proc.wait(30), 0)
                    left = lambda: [name for pid, name in _processes_marked(mark).items()
                                    if name.startswith("WebKit") and qm_window.alive(pid)]
                    self.assertTrue(qm_window.wait_until(lambda: not left(), 3), left())
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    for pid in _processes_marked(mark):
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                    shutil.rmtree(home, ignore_errors=True)


def _status_field(pid, name):
    """One field of /proc/<pid>/status, or None once the process is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split()[1]
    except OSError:
        return None
    return None


def _processes_marked(mark):
    """{pid: name} of the processes whose environment holds QM_E2E_RUN_MARK=`mark`."""
    found = {}
    wanted = f"QM_E2E_RUN_MARK={mark}".encode()
    for environ in glob.glob("/proc/[0-9]*/environ"):
        pid = int(environ.split("/")[2])
        try:
            with open(environ, "rb") as f:
                if wanted not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/comm") as f:
                found[pid] = f.read().strip()
        except OSError:
            continue
    return found


class FatalStartTest(unittest.TestCase):
    """Start-up failures that stop the program leave no window behind."""

    def run_program(self, env):
        home = tempfile.mkdtemp(prefix="qm-e2e-")
        try:
            full = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), **env)
            for name, value in env.items():
                if value is None:
                    full.pop(name)
            return subprocess.run([qm_window.PROGRAM], env=full, capture_output=True, text=True, timeout=60)
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def test_fatal_starts(self):
        cases = [
            ({"DISPLAY": None, "WAYLAND_DISPLAY": None}, "error while running WebKitGTK application: "),
            ({"DISPLAY": display.name, "QUILLMARSH_UPDATE_FEED": "http://releases.example.org/latest/app.json"},
             "Failed to setup app: The updater endpoint must be an https URL"),
            ({"DISPLAY": display.name, "QUILLMARSH_UPDATE_PUBKEY": "bm90IGEga2V5"},
             "Failed to setup app: The updater public key"),
        ]
        for env, message in cases:
            with self.subTest(message=message):
                done = self.run_program({k: v for k, v in env.items()})
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, done.stderr)


class DeferredLibrariesTest(unittest.TestCase):
    """The image, Exif, SVG and HTTP functions live in a module the program opens on first use."""

    SVG_CALL = ("action_call", {"action": "image.svg_to_png", "params": json.dumps(
        {"svg": '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="3"/>', "width": 8})})

    def test_the_module_is_opened_on_first_use(self):
        win = qm_window.Window(display)
        try:
            maps = lambda: open(f"/proc/{win.program_pid}/maps").read()
            self.assertNotIn("quillmarsh-deferred.so", maps())
            self.assertNotIn("libexiv2", maps())
            answer = win.invoke(*self.SVG_CALL)
            self.assertEqual(answer[0], "ok", answer)
            self.assertEqual(json.loads(answer[1])["content"]["width"], 8)
            self.assertIn("quillmarsh-deferred.so", maps())
        finally:
            win.close()

    def test_a_program_without_its_module_answers_an_error(self):
        folder = tempfile.mkdtemp(prefix="qm-alone-")
        try:
            program = os.path.join(folder, "quillmarsh")
            shutil.copy2(qm_window.PROGRAM, program)
            for part in ("resources", "web-process"):
                shutil.copytree(os.path.join(qm_window.BUILD_DIR, part), os.path.join(folder, part))
            win = qm_window.Window(display, program=program)
            try:
                self.assertEqual(win.invoke("action_call", {"action": "is.dev", "params": "{}"}), ["ok", "false"])
                answer = win.invoke(*self.SVG_CALL)
                self.assertEqual(answer[0], "err", answer)
                self.assertIn("The library module could not be loaded", answer[1])
            finally:
                win.close()
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
