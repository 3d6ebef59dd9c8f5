"""The page in the real window: routes, not found, history, start-up requests
and translations."""
import datetime
import json
import os
import re
import time
import unittest

import qm_window

display = None
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "i18n")
ORIGIN = "quillmarsh://localhost"


setUpModule, tearDownModule = qm_window.display_for_module(globals())


def js(win, script, *args):
    return win.driver.execute_script(script, *args)


def wait_for(win, script, *args, limit=15):
    value = qm_window.wait_until(lambda: js(win, script, *args), limit)
    return value


def path_of(win):
    return js(win, "return window.location.pathname")


def main_text(win):
    return js(win, "const m = document.querySelector('[aria-label=\"Main Layout\"] main');"
                   "return m ? m.innerText.trim() : null")


def press(win, route):
    """Clicks the navigation item until the page is at `route` (a click the page did not take is clicked again)."""
    def click_and_look():
        js(win, "document.querySelector('nav[aria-label=\"Left Navigation\"] [data-route=\"' + arguments[0] + '\"]')"
                ".click()", route)
        return wait_for(win, "return window.location.pathname === arguments[0]", route, limit=3)
    return qm_window.wait_until(click_and_look, 15, 0)


def translations_served(win):
    kind, text = win.invoke("action_call", {"action": "i18n.load.translation", "params": '{"lang_code":"en"}'})
    return not (kind == "err" and "Unknown command" in text)


class RoutesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.win = qm_window.Window(display)
        wait_for(cls.win, "return !!document.querySelector('nav[aria-label=\"Left Navigation\"]')")

    @classmethod
    def tearDownClass(cls):
        cls.win.close()

    def setUp(self):
        press(self.win, "/")

    def test_navigation_reaches_each_page(self):
        for route in ["/tools", "/settings", "/"]:
            with self.subTest(route=route):
                self.assertTrue(press(self.win, route))
                current = lambda: js(self.win, "const c = document.querySelector('[aria-current=\"page\"]');"
                                               "return c && c.getAttribute('data-route')")
                self.assertTrue(qm_window.wait_until(lambda: current() == route), current())
                self.assertNotEqual(main_text(self.win), "404")

    def test_every_route_loads_from_its_address(self):
        cases = [("/settings", False), ("/tools", False), ("/tasks", False), ("/creator", False), ("/", False),
                 ("/no/such/page", True), ("/settings/extra", True)]
        for route, not_found in cases:
            with self.subTest(route=route):
                self.win.driver.get(ORIGIN + route)
                self.assertTrue(wait_for(self.win, "return !!document.querySelector('[aria-label=\"Main Layout\"] main')"))
                self.assertEqual(path_of(self.win), route)
                self.assertTrue(js(self.win, "return !!document.querySelector('nav[aria-label=\"Left Navigation\"]')"))
                if not_found:
                    self.assertTrue(qm_window.wait_until(lambda: main_text(self.win) == "404"), main_text(self.win))
                else:
                    time.sleep(0.3)
                    self.assertNotEqual(main_text(self.win), "404")
        # the navigation still works from the not-found page
        self.win.driver.get(ORIGIN + "/nowhere")
        self.assertTrue(qm_window.wait_until(lambda: main_text(self.win) == "404"))
        self.assertTrue(press(self.win, "/tools"))

    def test_items_shown_at_start_and_the_creator_kept_once_opened(self):
        def items():
            return js(self.win, "return [...document.querySelectorAll('nav[aria-label=\"Left Navigation\"] [data-route]')]"
                                ".map((b) => b.getAttribute('data-route'))")

        self.win.driver.get(ORIGIN + "/")
        self.assertTrue(qm_window.wait_until(lambda: items() == ["/", "/tools", "/settings"]), items())
        self.win.driver.get(ORIGIN + "/creator")
        self.assertTrue(qm_window.wait_until(lambda: "/creator" in (items() or [])), items())
        self.assertTrue(press(self.win, "/tools"))
        on_tools = lambda: js(self.win, "const c = document.querySelector('[aria-current=\"page\"]');"
                                        "return c && c.getAttribute('data-route')") == "/tools"
        self.assertTrue(qm_window.wait_until(on_tools))
        self.assertEqual(items(), ["/", "/creator", "/tools", "/settings"])

    def test_the_document_keeps_its_frame(self):
        frame = js(self.win,
                   "return [document.documentElement.className, document.body.className,"
                   " document.getElementById('root').className, getComputedStyle(document.body).minWidth,"
                   " !!document.getElementById('function-worker-container'),"
                   " document.querySelector('link[rel=stylesheet]').getAttribute('href'), document.title]")
        # the code editor, once the Creator has loaded it, adds classes of its own to the body
        frame[1] = " ".join(c for c in frame[1].split() if c not in ("enable-motion", "underline-links"))
        self.assertEqual(frame, ["dark text-foreground bg-background", "select-none scrollbar-hide",
                                 "overflow-hidden scrollbar-hide", "420px", True, "/basic.css", "Quillmarsh"])

    def test_back_and_forward_are_refused(self):
        self.assertTrue(press(self.win, "/tools"))
        self.assertTrue(press(self.win, "/settings"))
        for step in ["back", "forward", "back"]:
            with self.subTest(step=step):
                getattr(self.win.driver, step)()
                time.sleep(0.5)
                self.assertEqual(path_of(self.win), "/settings")
                js(self.win, "window.history.go(-1)")
                time.sleep(0.5)
                self.assertEqual(path_of(self.win), "/settings")
        # between documents too: the view refuses the history step itself (the
        # driver's own back would wait for a load that never comes)
        self.win.driver.get(ORIGIN + "/tools")
        wait_for(self.win, "return !!document.querySelector('nav[aria-label=\"Left Navigation\"]')")
        js(self.win, "window.history.back()")
        time.sleep(1)
        self.assertEqual(path_of(self.win), "/tools")
        self.assertIn("Refused going back or forward", self.win.log_text())


LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(?:\.(\d+))? \S+ (\w+) ([^ ]+): (.*)$")


def parse_log(text):
    lines = []
    for raw in text.splitlines():
        m = LINE.match(raw)
        if not m:
            continue
        when = datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S").timestamp()
        when += float("0." + m.group(2)) if m.group(2) else 0.0
        lines.append((when, m.group(3), m.group(4), m.group(5)))
    return lines


class StartupRequestsTest(unittest.TestCase):
    def test_order_and_spacing(self):
        win = qm_window.Window(display, env={"QUILLMARSH_LOG": "debug"})
        try:
            loaded = lambda: "action: load.file.functions" in win.log_text() and "action: load.tools" in win.log_text()
            self.assertTrue(qm_window.wait_until(loaded, 30))
            time.sleep(2)  # room for a second load, which must not come
            lines = parse_log(win.log_text())
        finally:
            win.close()
        calls = [(t, msg) for t, _, _, msg in lines
                 if msg.startswith("config_call: ") or msg.startswith("action route: action: ")]
        self.assertGreaterEqual(len(calls), 4, calls)
        # the two settings documents first, at once
        self.assertTrue(calls[0][1].startswith("config_call: scope: ui, action: get_all"), calls[:2])
        self.assertTrue(calls[1][1].startswith("config_call: scope: file_function, action: get_all"), calls[:2])
        self.assertLess(calls[1][0] - calls[0][0], 0.5)

        def times(action):
            return [t for t, msg in calls if msg.startswith(f"action route: action: {action}, ")]

        tools, functions = times("load.tools"), times("load.file.functions")
        self.assertEqual(len(tools), 1, calls)
        self.assertEqual(len(functions), 1, calls)
        # one second after the first drawing, which comes after the settings request
        first_render = calls[0][0]
        for t in tools + functions:
            self.assertGreaterEqual(t - first_render, 0.95)
            self.assertLess(t - first_render, 3.0)
        self.assertLess(abs(tools[0] - functions[0]), 0.3)
        # the translation is asked for once "ui" has arrived, before the catalogue loads
        translation = times("i18n.load.translation")
        self.assertEqual(len(translation), 1)
        self.assertLess(translation[0], tools[0])


def texts_of(lang):
    with open(os.path.join(RESOURCES, lang, "app.json"), encoding="utf-8") as f:
        app = json.load(f)
    return {"/": app["home"]["title"], "/tools": app["tools"]["title"], "/settings": app["settings"]["title"]}


class TranslationsTest(unittest.TestCase):
    def check_language(self, lang):
        win = qm_window.Window(display, ui_settings={"lang": lang})
        try:
            if not translations_served(win):
                self.skipTest("the back end does not serve translations yet (i18n.load.translation)")
            expected = texts_of(lang)

            def nav_texts():
                return js(win, "const out = {};"
                               "for (const b of document.querySelectorAll('nav[aria-label=\"Left Navigation\"] [data-route]'))"
                               "  out[b.getAttribute('data-route')] = b.innerText.trim();"
                               "return out;")

            self.assertTrue(qm_window.wait_until(lambda: nav_texts() == expected, 15), nav_texts())
            press(win, "/settings")
            title = lambda: js(win, "return document.querySelector('main h1')?.innerText.trim()")
            self.assertTrue(qm_window.wait_until(lambda: title() == expected["/settings"]), title())
            self.assertIn(f'i18n.load.translation, args: {{"lang_code":"{lang}"}}', win.log_text())
        finally:
            win.close()

    def test_a_language_without_texts_shows_the_keys(self):
        win = qm_window.Window(display, ui_settings={"lang": "xx"})
        try:
            if not translations_served(win):
                self.skipTest("the back end does not serve translations yet (i18n.load.translation)")
            keys = lambda: js(win, "return [...document.querySelectorAll('nav[aria-label=\"Left Navigation\"] [data-route]')]"
                                   ".map((b) => b.innerText.trim())")
            self.assertTrue(qm_window.wait_until(lambda: keys() == ["app.home.title", "app.tools.title", "app.settings.title"],
                                                 15), keys())
        finally:
            win.close()

    def test_english(self):
        self.check_language("en")

    def test_chinese(self):
        self.check_language("zh")


if __name__ == "__main__":
    unittest.main()
