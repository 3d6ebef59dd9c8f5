"""What a plug-in's script and the page may reach, in the real window: a task's
script runs in a sandboxed frame that gets only its task's methods, and the
page's policy refuses code and connections from elsewhere."""
import http.server
import json
import os
import shutil
import tempfile
import threading
import unittest

import qm_window
from test_main_road import WindowSteps

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())


class RecordingServer:
    """An HTTP server on 127.0.0.1 that records every request; its script sets window.remote_ran."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append(self.path)
                body = b"window.remote_ran = true;"
                self.send_response(200)
                self.send_header("Content-Type", "text/javascript")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# Tries every way out of the task frame, then the task's own methods; each
# attempt reads "answered: ...", "refused: ...", "blocked: <error>" or "no answer".
PROBE_WORKER = r"""
async function main({ action, task }) {
  const { marker, url } = CONFIG;
  const settle = (promise) => Promise.race([
    Promise.resolve(promise).then((a) => "answered: " + JSON.stringify(a), (e) => "refused: " + String(e)),
    new Promise((resolve) => setTimeout(() => resolve("no answer"), 1500)),
  ]);
  const attempt = (fn) => {
    try { return settle(fn()); } catch (e) { return Promise.resolve("blocked: " + (e && e.name)); }
  };
  const run = { action: "shell.touch", params: JSON.stringify({ arguments: [marker] }) };
  const seen = {};
  seen.own_bridge = await attempt(() => window.__QUILLMARSH__.invoke("action_call", run));
  seen.parent_bridge = await attempt(() => window.parent.__QUILLMARSH__.invoke("action_call", run));
  seen.top_bridge = await attempt(() => window.top.__QUILLMARSH__.invoke("action_call", run));
  seen.handler = await attempt(() =>
    window.webkit.messageHandlers.quillmarsh.postMessage({ command: "action_call", args: run }));
  seen.channel = await attempt(() => {
    const detail = JSON.stringify({ id: 1, command: "action_call", args: run });
    window.parent.document.dispatchEvent(new CustomEvent("quillmarsh-call", { detail }));
    return new Promise(() => {});
  });
  seen.fetch = await attempt(() => fetch(url + "/from-frame"));
  seen.gate_program = await attempt(() => task.methods.invoke("shell.touch", { arguments: [marker] }));
  seen.gate_action = await attempt(() => task.methods.invoke("is.dev", {}));
  seen.gate_read = await attempt(() =>
    task.methods.invoke("path.read", { path: action.parameters.input_paths[0] }).then((a) => a.content.is_file));
  seen.language = task.methods.get_language();
  task.result.output = seen;
}
"""


class TaskFrameTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = RecordingServer()
        cls.make_files("qm-gate-", {"in/a.txt": "a"})
        cls.marker = os.path.join(cls.files, "escaped")
        config = json.dumps({"marker": cls.marker, "url": cls.server.url})
        probe = {
            "type": "file",
            "profile": {"title": {"en": "E2E probe"}, "summary": {"en": "Tries to leave its frame"}},
            "matches": {"extensions": ["*"], "platforms": ["*"]},
            "variables": [],
        }
        files = {
            "functions/v0.7/version.txt": "1",
            "functions/v0.7/_utils/file.js": "",
            "functions/v0.7/files/e2e_probe/worker.js": f"const CONFIG = {config};\n{PROBE_WORKER}",
            "functions/v0.7/files/e2e_probe/config.json": json.dumps(probe),
        }
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"}, files=files)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.server.stop()

    def test_a_script_reaches_only_its_task_methods(self):
        self.win.invoke("action_call", {"action": "load.file.functions", "params": "{}"})
        self.select([os.path.join(self.files, "in", "a.txt")], "file.e2e_probe")
        self.click("[data-action=run]")
        task_id = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task_id, limit=40), "succeeded")
        seen = self.win.driver.execute_script(
            "return window.fileTaskManager.tasks[arguments[0]].result.output;", task_id)
        for way in ("own_bridge", "parent_bridge", "top_bridge", "handler", "channel"):
            self.assertFalse(seen[way].startswith("answered"), f"{way}: {seen[way]}")
        self.assertTrue(seen["fetch"].startswith("refused: "), seen["fetch"])
        self.assertEqual(seen["gate_program"], "refused: shell command is not allowed")
        self.assertEqual(seen["gate_action"], "refused: Unknown command: is.dev")
        self.assertEqual(seen["gate_read"], "answered: true")
        self.assertEqual(seen["language"], "en")
        self.assertFalse(os.path.exists(self.marker))
        self.assertEqual(self.server.requests, [])
        # The frame is gone once the task has ended.
        self.assertEqual(self.win.driver.execute_script("return document.querySelectorAll('iframe').length;"), 0)


class PagePolicyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = RecordingServer()
        cls.win = qm_window.Window(display)

    @classmethod
    def tearDownClass(cls):
        cls.win.close()
        cls.server.stop()

    def test_remote_scripts_and_connections_are_refused(self):
        outcome = self.win.driver.execute_async_script(
            "const [url, done] = [arguments[0], arguments[arguments.length - 1]];"
            "const seen = {violations: []};"
            "document.addEventListener('securitypolicyviolation', (e) => seen.violations.push(e.violatedDirective));"
            "const script = document.createElement('script');"
            "script.src = url + '/remote.js';"
            "script.onerror = () => { seen.script = 'error'; };"
            "document.head.appendChild(script);"
            "fetch(url + '/fetch').then(() => { seen.fetch = 'answered'; }, () => { seen.fetch = 'refused'; });"
            "try { const ws = new WebSocket(url.replace('http', 'ws') + '/ws');"
            "  ws.onerror = () => { seen.socket = 'refused'; }; ws.onopen = () => { seen.socket = 'open'; };"
            "} catch (e) { seen.socket = 'blocked'; }"
            "setTimeout(() => { seen.ran = window.remote_ran === true; done(seen); }, 1500);",
            self.server.url)
        self.assertFalse(outcome["ran"])
        self.assertEqual(outcome.get("script"), "error")
        self.assertEqual(outcome.get("fetch"), "refused")
        self.assertIn(outcome.get("socket"), ("refused", "blocked"))
        self.assertTrue(any(v.startswith("script-src") for v in outcome["violations"]), outcome["violations"])
        self.assertTrue(any(v.startswith("connect-src") for v in outcome["violations"]), outcome["violations"])
        self.assertEqual(self.server.requests, [])
        # The page's own files still load.
        status = self.win.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch('/index.html').then((r) => done(r.status), (e) => done(String(e)));")
        self.assertEqual(status, 200)


if __name__ == "__main__":
    unittest.main()
