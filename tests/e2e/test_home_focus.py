"""Where the focus goes on the Home page, in the real window: back to the
information button once the file information view closes, and, after a row
is removed with the keyboard, to the next row's remove button, else the
previous row's, else the landing button for choosing files."""
import os
import unittest

import qm_window
from selenium.webdriver.common.keys import Keys
from test_main_road import CLICK, WindowSteps

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())


class HomeFocusTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-focus-", {"a.txt": "a", "b.txt": "b", "c.txt": "c"})
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"})

    def path(self, name):
        return os.path.join(self.files, name)

    def button(self, name, action):
        return self.path_button(self.path(name), action)

    def focused(self):
        """The focused element as [its row's path or "", its data-action]."""
        return self.win.driver.execute_script(
            "const e = document.activeElement;"
            "return [e?.closest('[data-path]')?.dataset.path ?? '', e?.dataset?.action ?? e?.tagName];")

    def wait_focus(self, path, action):
        found = qm_window.wait_until(lambda: self.focused() == [path, action], 10, 0.1)
        self.assertTrue(found, f"the focus is on {self.focused()}, not on {action} of {path!r}")

    def press(self, element, key):
        """Gives the element the focus, as Tab would, and presses the key on it."""
        self.win.driver.execute_script("arguments[0].focus();", element)
        self.win.driver.switch_to.active_element.send_keys(key)

    def select_three(self):
        self.go_home()
        if self.rows():
            self.click("[data-action=clear-paths]")
            self.wait("return !!document.querySelector('[data-action=landing-files]');")
        self.drop([self.path("a.txt"), self.path("b.txt"), self.path("c.txt")])
        self.wait("return document.querySelectorAll('.path-rows [data-path]').length === 3;")

    def test_information_view_gives_the_focus_back(self):
        self.select_three()
        # Opened from the keyboard (the button is busy while the information loads).
        self.press(self.button("b.txt", "path-info"), Keys.ENTER)
        self.wait("return !!document.querySelector('.file-info');")
        self.press_escape(".file-info")
        self.wait_focus(self.path("b.txt"), "path-info")

        # Opened with the pointer, its information already loaded: the same.
        self.win.driver.execute_script(CLICK, self.button("c.txt", "path-info"))
        self.wait("return !!document.querySelector('.file-info');")
        self.press_escape(".file-info")
        self.wait_focus(self.path("c.txt"), "path-info")

    def test_removal_moves_the_focus_to_a_neighbour(self):
        self.select_three()
        remaining = lambda n: self.wait(f"return document.querySelectorAll('.path-rows [data-path]').length === {n};")

        # The middle row: the next row's remove button.
        self.press(self.button("b.txt", "remove-path"), Keys.ENTER)
        remaining(2)
        self.wait_focus(self.path("c.txt"), "remove-path")

        # The last row: the previous row's.
        self.win.driver.switch_to.active_element.send_keys(Keys.SPACE)
        remaining(1)
        self.wait_focus(self.path("a.txt"), "remove-path")

        # The only row: the landing button for choosing files.
        self.win.driver.switch_to.active_element.send_keys(Keys.ENTER)
        self.wait("return !!document.querySelector('[data-action=landing-files]');")
        self.wait_focus("", "landing-files")


if __name__ == "__main__":
    unittest.main()
