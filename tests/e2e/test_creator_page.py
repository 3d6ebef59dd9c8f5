"""The Creator page in the real window: a shipped template (the badge, which has
no emoji, so no network is needed) edited in the visual editor, its element menu
and the code editor; the SVG and PNG previews; both images saved through the
dialog hook and checked on disk."""
import json
import os
import struct
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import qm_window
from test_main_road import WindowSteps

display = None

# The badge template's canvas.
WIDTH, HEIGHT = 400, 120

FRAME_HTML = "return document.querySelector('[data-testid=dom-canvas-frame]')?.contentDocument?.getElementById('dom-canvas')?.innerHTML ?? '';"
CODE_TEXT = "return document.querySelector('[data-testid=code-editor] .view-lines')?.textContent ?? '';"


setUpModule, tearDownModule = qm_window.display_for_module(globals())


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", head[:8]
    return struct.unpack(">II", head[16:24])


class CreatorPageTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-creator-", {})
        cls.dialogs = os.path.join(cls.files, "dialogs.json")
        cls.answer_save(None)
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DIALOGS": cls.dialogs})

    @classmethod
    def answer_save(cls, path):
        with open(cls.dialogs, "w") as f:
            json.dump({"save": path} if path else {}, f)

    def frame_html(self):
        return self.win.driver.execute_script(FRAME_HTML)

    def code_text(self):
        # The editor draws blanks as no-break spaces.
        return self.win.driver.execute_script(CODE_TEXT).replace("\u00a0", " ")

    def until(self, check, limit=15):
        self.assertTrue(qm_window.wait_until(check, limit, 0.1),
                        f"canvas: {self.frame_html()!r}\ncode editor: {self.code_text()!r}")

    def image_changes_from(self, kind, old):
        return self.wait(f"const s = document.querySelector('[data-testid={kind}-image]')?.getAttribute('src') ?? '';"
                         " return s && s !== arguments[0] ? s : null;", old, limit=30)

    def wait_for_settled_png(self, width, quiet_seconds=1.5):
        """Until the PNG made last is `width` wide and no newer PNG step has begun for `quiet_seconds`: the editor
        may render once more after the text shown, and a save during that step would take its 1x image."""
        script = ("const d = window.creator.png.data ?? [];"
                  " const wide = d.length > 24 && ((d[16] << 24) | (d[17] << 16) | (d[18] << 8) | d[19]) === arguments[0];"
                  " const same = window.__settled_png === window.creator.png; window.__settled_png = window.creator.png;"
                  " return wide && same;")
        quiet_since = [None]

        def settled():
            if not self.win.driver.execute_script(script, width):
                quiet_since[0] = None
                return False
            quiet_since[0] = quiet_since[0] or time.monotonic()
            return time.monotonic() - quiet_since[0] >= quiet_seconds

        self.until(settled, limit=30)

    def save(self, kind):
        path = os.path.join(self.files, f"out.{kind}")
        self.answer_save(path)
        self.click(f"[data-testid=show-{kind}]")
        self.click("[data-testid=save-image]")
        self.assertTrue(qm_window.wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 15), path)
        self.wait("return [...document.querySelectorAll('[role=status]')].some((t) => t.textContent.includes('Saved'));")
        return path

    def test_creator_page(self):
        driver = self.win.driver
        self.click("[data-action=open-creator]")
        self.wait("return location.pathname === '/creator';")
        # The first template (by name) is the badge: its HTML reaches both editors.
        self.until(lambda: "passing" in self.frame_html(), 30)
        self.until(lambda: "passing" in self.code_text(), 30)
        svg_first = self.image_changes_from("svg", "")
        self.assertTrue(svg_first.startswith("data:image/svg+xml,"))
        # No user font: the shipped font is used and the user is told where fonts go.
        self.wait("return [...document.querySelectorAll('[role=status]')].some((t) => t.textContent.includes('.local/share/fonts'));")
        self.shot("creator-template")

        # Visual editor: type into the template's text.
        frame = driver.find_element("css selector", "[data-testid=dom-canvas-frame]")
        driver.switch_to.frame(frame)
        try:
            cell = qm_window.wait_until(lambda: next((e for e in driver.find_elements("css selector", "#dom-canvas [contenteditable]")
                                                      if e.text == "passing"), None))
            cell.click()
            cell.send_keys(Keys.END, " now")
            # The element menu: right-click, then a font size.
            ActionChains(driver).context_click(cell).perform()
        finally:
            driver.switch_to.default_content()
        self.until(lambda: "passing now" in self.code_text())
        self.shot("creator-after-right-click")
        svg_typed = self.image_changes_from("svg", svg_first)
        menu_size = self.wait("return document.querySelector('[data-testid=element-menu] input[type=number]');")
        menu_size.send_keys(Keys.CONTROL, "a")
        menu_size.send_keys("40")
        self.until(lambda: "font-size: 40px" in self.code_text())
        svg_styled = self.image_changes_from("svg", svg_typed)
        self.shot("creator-element-menu")
        self.click("[data-testid=element-menu] button[aria-label=Close]")

        # Code editor: its text replaces the canvas content.
        self.click("[data-testid=editor-code]")
        editor = self.wait("return document.querySelector('[data-testid=code-editor] textarea');")
        editor.send_keys(Keys.CONTROL, "a")
        editor.send_keys("hello from the code editor")
        self.until(lambda: self.frame_html() == "hello from the code editor")
        self.image_changes_from("svg", svg_styled)
        self.shot("creator-code-editor")

        # Both images saved through the dialog.
        svg_path = self.save("svg")
        root = ET.parse(svg_path).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertEqual((root.get("width"), root.get("height")), (str(WIDTH), str(HEIGHT)))

        # The PNG at twice the canvas size (the canvas is below 1,440,000 pixels).
        self.click("[data-testid=show-png]")
        probe = self.win.invoke("action_call", {"action": "image.svg_to_png", "params": "{}"})
        if probe == ["err", "Unknown command: image.svg_to_png"]:
            # Without the renderer command the preview shows its failure, not a stale or empty image.
            self.wait("return document.querySelector('[data-testid=png-error]')?.textContent"
                      " === 'Error: Unknown command: image.svg_to_png';", limit=30)
            self.shot("creator-png")
        else:
            self.wait("return document.querySelector('[data-testid=png-status]')?.textContent.includes('PNG 2x generated in');", limit=30)
            self.wait_for_settled_png(2 * WIDTH)
            self.shot("creator-png")
            png_path = self.save("png")
            self.assertEqual(png_size(png_path), (2 * WIDTH, 2 * HEIGHT))

        # A cancelled dialog writes nothing.
        self.answer_save(None)
        before = sorted(os.listdir(self.files))
        self.click("[data-testid=save-image]")
        self.assertEqual(sorted(os.listdir(self.files)), before)

        # Leaving and coming back keeps the HTML.
        self.go_home()
        self.click("[data-route='/creator']")
        self.until(lambda: self.frame_html() == "hello from the code editor", 20)

        # Another template: its HTML, canvas size and background replace the current ones.
        self.choose_template("Quote card")
        self.until(lambda: "Alan Kay" in self.frame_html(), 20)
        self.wait("const f = document.querySelector('[data-testid=dom-canvas-frame]');"
                  " return f.style.width === '800px' && f.style.height === '400px';")
        self.shot("creator-quote-card")
        # Choosing the same template again discards the edits.
        self.click("[data-testid=editor-code]")
        editor = self.wait("return document.querySelector('[data-testid=code-editor] textarea');")
        editor.send_keys(Keys.CONTROL, "a")
        editor.send_keys("edited")
        self.until(lambda: self.frame_html() == "edited")
        self.choose_template("Quote card")
        self.until(lambda: "Alan Kay" in self.frame_html() and "Alan Kay" in self.code_text(), 20)

        # The banner's emoji cannot be fetched here (no network): the image is drawn without it and one notice says so.
        svg_before = self.win.driver.execute_script("return document.querySelector('[data-testid=svg-image]').getAttribute('src');")
        self.choose_template("Title banner")
        self.until(lambda: "Ship it today" in self.frame_html(), 20)
        self.click("[data-testid=show-svg]")
        self.image_changes_from("svg", svg_before)
        self.wait("return [...document.querySelectorAll('[role=status]')].filter((t) => t.textContent.includes('Some emoji could not be loaded')).length === 1;", limit=30)
        self.assertEqual(self.win.driver.execute_script("return document.querySelector('[data-testid=svg-error]');"), None)
        self.shot("creator-emoji-offline")

    def test_only_the_emoji_folders_can_be_reached(self):
        outcome = self.win.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const violations = [];"
            "document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI));"
            "const get = (url) => fetch(url).then(() => 'answered', () => 'failed');"
            "Promise.all([get('https://cdn.jsdelivr.net/npm/@svgmoji/openmoji@2.0.0/svg/1F680.svg'),"
            "             get('https://cdn.jsdelivr.net/npm/other@1.0.0/index.js')])"
            "  .then(() => setTimeout(() => done(violations), 300));")
        # Both fail here (no network), but only the address outside the folders is refused by the policy.
        self.assertEqual(outcome, ["https://cdn.jsdelivr.net/npm/other@1.0.0/index.js"])

    def choose_template(self, title):
        self.click("[data-testid=open-templates]")
        self.click("[role=dialog] [data-slot=trigger]")
        option = self.wait("return [...document.querySelectorAll('[role=option]')].find((o) => o.textContent.includes(arguments[0]));", title)
        self.win.driver.execute_script("arguments[0].click();", option)
        self.wait("return !document.querySelector('[role=dialog]');")


if __name__ == "__main__":
    unittest.main()
