"""Serving the embedded files and the test hooks (dialogs, file drop)."""
import json
import os
import unittest

import qm_window

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())


FETCH = ("const done = arguments[arguments.length - 1];"
         "fetch(arguments[0]).then(async (r) => done([r.status, r.headers.get('content-type'), await r.text()]),"
         "  (e) => done(['error', String(e)]));")


class ServingAndHooksTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.answers = os.path.join(os.path.dirname(os.path.abspath(__file__)), f"dialogs-{os.getpid()}.json")
        with open(cls.answers, "w") as f:
            json.dump({"open": ["/data/a.png", "/data/b b.png"], "save": None}, f)
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DIALOGS": cls.answers,
                                                 "QUILLMARSH_TEST_DROP": "1"})

    @classmethod
    def tearDownClass(cls):
        cls.win.close()
        os.unlink(cls.answers)

    def test_routes_load_the_page(self):
        d = self.win.driver
        index = d.execute_async_script(FETCH, "/index.html")
        self.assertEqual(index[:2], [200, "text/html"])
        for path in ["/", "/settings", "/tools/", "/no/such/page", "/assets/missing.js?v=1"]:
            with self.subTest(path=path):
                self.assertEqual(d.execute_async_script(FETCH, path), index)

    def test_dialogs_answer_from_the_file(self):
        self.assertEqual(self.win.invoke("plugin:dialog|open", {"multiple": True}),
                         ["ok", '["/data/a.png","/data/b b.png"]'])
        self.assertEqual(self.win.invoke("plugin:dialog|save", {"title": "Save"}), ["ok", "null"])
        self.assertIn('Test dialog save: {"title":"Save"}', self.win.log_text())

    def test_drop_reaches_the_listeners(self):
        events = self.win.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const seen = [];"
            "const api = window.__QUILLMARSH__;"
            "const offs = ['drag-enter', 'drag-over', 'drag-drop'].map((e) =>"
            "  api.listen(e, (p) => seen.push([e, p.paths])));"
            "const off = api.listen('drag-drop', () => {});"
            "off();"
            "api.test_drop(['/data/x y.txt', '/data/z']).then(() => setTimeout(() => {"
            "  offs.forEach((f) => f()); done(seen); }, 200), (e) => done(String(e)));")
        self.assertEqual(events, [["drag-enter", []], ["drag-over", []],
                                  ["drag-drop", ["/data/x y.txt", "/data/z"]]])
        self.assertTrue(self.win.driver.current_url.startswith("quillmarsh://localhost/"))


class NoHooksTest(unittest.TestCase):
    def test_hooks_are_off_unless_asked(self):
        win = qm_window.Window(display)
        try:
            self.assertIsNone(win.driver.execute_script("return window.__QUILLMARSH__.test_drop"))
            self.assertEqual(win.invoke("test|drop", {"paths": ["/x"]}), ["err", "Command test|drop not found"])
        finally:
            win.close()


if __name__ == "__main__":
    unittest.main()
