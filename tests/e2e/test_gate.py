"""What the page may reach, in the real window: its policy refuses code and
connections from elsewhere."""
import http.server
import threading
import unittest

import qm_window

display = None


def setUpModule():
    global display
    display = qm_window.Display()


def tearDownModule():
    display.stop()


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
