"""A selection of 2,000 files in the real window: the rows scroll in an area of
their own and only those in view are in the document, the functions stay in
view, the keyboard walks over every row's buttons and the focus rules after a
removal hold; the result view's details table of a task over them, and the
file-count report's table of paths, likewise."""
import json
import os
import unittest

import qm_window
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from test_main_road import CATALOGUE, FORM_SWITCH, WindowSteps

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())

COUNT = 2000
# Far more rows than a window shows, far fewer than the list has.
MOST_DRAWN = 100

IN_VIEW = """
const r = arguments[0].getBoundingClientRect();
return r.height > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
"""
# The element is inside the visible box of its list's scroll area.
SEEN_IN = """
const [e, area] = [arguments[0].getBoundingClientRect(), document.querySelector(arguments[1]).getBoundingClientRect()];
return e.top >= area.top - 1 && e.bottom <= area.bottom + 1;
"""
# The focused element as [its row's data-index (-1 outside rows), its role in the row].
FOCUSED = """
const e = document.activeElement;
const row = e?.closest('[data-index]');
return [row ? Number(row.dataset.index) : -1, e?.dataset.action || e?.getAttribute('aria-label') || e?.classList[0] || ''];
"""


class LongSteps(WindowSteps):
    """Steps over COUNT files, in a window whose catalogue is `catalogue` (None: the shipped one)
    and offers `function`."""
    catalogue = None
    function = ""

    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-long-", {f"f-{i:04}.txt": "x" for i in range(COUNT)})
        cls.paths = [os.path.join(cls.files, f"f-{i:04}.txt") for i in range(COUNT)]
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"}, files=cls.catalogue)

    def select_all(self):
        self.go_home()
        if self.rows():
            self.click("[data-action=clear-paths]")
            self.wait("return !!document.querySelector('[data-action=landing-files]');")
        self.drop(self.paths)
        self.wait("return document.querySelector('.path-rows [data-path]')?.getAttribute('aria-setsize') === arguments[0];",
                  str(COUNT), limit=30)
        return self.wait(f"return document.querySelector(\".starred-bar [data-function='{self.function}']\");", limit=20)

    def drawn(self, css):
        return self.win.driver.execute_script(f"return document.querySelectorAll({json.dumps(css)}).length;")

    def focused(self):
        return self.win.driver.execute_script(FOCUSED)

    def tab_walk(self, first, steps, back=False):
        """Gives `first` the focus and presses Tab (Shift+Tab when `back`) `steps` times: the focused
        elements met, one a press."""
        self.win.driver.execute_script("arguments[0].focus();", first)
        met = []
        for _ in range(steps):
            keys = ActionChains(self.win.driver)
            if back:
                keys.key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT)
            else:
                keys.send_keys(Keys.TAB)
            keys.perform()
            met.append(self.focused())
        return met

    def scroll_to_end(self, area):
        """Scrolls the list `area` to its end and waits until it has drawn it."""
        self.win.driver.execute_async_script(
            "const [area, done] = arguments; area.scrollTop = area.scrollHeight;"
            "requestAnimationFrame(() => requestAnimationFrame(done));",
            self.win.driver.find_element("css selector", area))


class LongSelectionTest(LongSteps, unittest.TestCase):
    catalogue = CATALOGUE
    function = "file.e2e_copy"

    def test_rows_scroll_in_their_own_area(self):
        d = self.win.driver
        function = self.select_all()
        self.shot("long-selection")
        # The toolbar and the functions are in view, the rows far fewer than the paths.
        self.assertTrue(d.execute_script(IN_VIEW, function))
        self.assertTrue(d.execute_script(IN_VIEW, d.find_element("css selector", "[data-action=clear-paths]")))
        self.assertLess(self.drawn(".path-rows [data-path]"), MOST_DRAWN)
        # Assistive technology is told the list's size and each row's place.
        rows = d.execute_script(
            "const list = document.querySelector('.path-rows [role=list]');"
            "return [...list.children].map((r) => [r.getAttribute('role'), r.getAttribute('aria-setsize'),"
            " r.getAttribute('aria-posinset'), r.dataset.path]);")
        self.assertEqual(rows[0], ["listitem", str(COUNT), "1", self.paths[0]])
        self.assertTrue(all(r[0] == "listitem" and r[1] == str(COUNT) and self.paths[int(r[2]) - 1] == r[3] for r in rows))

        # The last row is reached by scrolling the rows; the functions stay where they were.
        self.scroll_to_end(".path-rows")
        last = self.bring_into_view(".path-rows", f"[data-path={json.dumps(self.paths[-1])}]")
        self.assertEqual(last.get_attribute("aria-posinset"), str(COUNT))
        self.assertEqual(last.find_element("css selector", ".path-name").get_attribute("textContent"), f"f-{COUNT - 1:04}.txt")
        self.assertTrue(d.execute_script(SEEN_IN, last, ".path-rows"))
        self.assertTrue(d.execute_script(IN_VIEW, function))
        self.assertLess(self.drawn(".path-rows [data-path]"), MOST_DRAWN)

    def test_keyboard_walks_the_rows_and_removes_one(self):
        d = self.win.driver
        self.select_all()
        first = self.path_button(self.paths[0], "path-info")
        # Tab goes through both buttons of each row in turn, past the first screen of rows.
        met = self.tab_walk(first, 59)
        expected = [[i // 2, "remove-path" if i % 2 else "path-info"] for i in range(1, 60)]
        self.assertEqual(met, expected)
        focused = d.switch_to.active_element
        self.assertTrue(d.execute_script(SEEN_IN, focused, ".path-rows"), "the focused row was not scrolled into view")
        # Shift+Tab goes back the same way.
        self.assertEqual(self.tab_walk(focused, 3, back=True), [[29, "path-info"], [28, "remove-path"], [28, "path-info"]])

        # Scrolled away, the focused row stays drawn and keeps the focus.
        d.execute_script("arguments[0].focus();", focused)
        d.execute_async_script(
            "const done = arguments[0]; document.querySelector('.path-rows').scrollTop = 0;"
            "requestAnimationFrame(() => requestAnimationFrame(done));")
        self.assertFalse(d.execute_script(SEEN_IN, focused, ".path-rows"))
        self.assertEqual(self.focused(), [29, "remove-path"])

        # Removed from the keyboard there, its row gives the focus to the next row's remove button, in view.
        d.switch_to.active_element.send_keys(Keys.ENTER)
        self.wait("return document.querySelector('.path-rows [data-path]')?.getAttribute('aria-setsize') === arguments[0];",
                  str(COUNT - 1), limit=30)
        self.wait("return document.activeElement?.closest('[data-path]')?.dataset.path === arguments[0];", self.paths[30])
        self.assertEqual(self.focused(), [29, "remove-path"])
        self.assertTrue(d.execute_script(SEEN_IN, d.switch_to.active_element, ".path-rows"))

    def test_details_of_a_task_over_every_path(self):
        d = self.win.driver
        out = os.path.join(self.files, "out")
        open(out + ".gate", "w").close()
        self.select_all()
        self.click(".starred-bar [data-function='file.e2e_copy']")
        self.wait("return document.getElementById('file_function-form');")
        self.type_into("input-save-to-path", out)
        self.type_into("arg-suffix", "c")
        self.click(FORM_SWITCH)  # a dry run: the details without 2,000 copies
        self.click("[data-action=run]")
        task = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task, limit=60), "succeeded")
        self.click(f"[data-task-id='{task}'] [data-action=open-result]")
        self.wait("return !!document.querySelector('.task-details .detail-rows tr[data-index]');")
        self.shot("long-details")

        # The counters above the table stay in view; the table tells its size and draws a screenful.
        self.assertTrue(d.execute_script(IN_VIEW, d.find_element("css selector", ".task-details [data-counter]")))
        self.assertEqual(d.execute_script("return document.querySelector('.task-details table').getAttribute('aria-rowcount');"),
                         str(COUNT + 1))
        self.assertLess(self.drawn(".task-details tr[data-index]"), MOST_DRAWN)
        self.scroll_to_end(".detail-rows")
        last = self.bring_into_view(".detail-rows", f"tr[aria-rowindex='{COUNT + 1}']")
        self.assertEqual(last.find_element("css selector", "td").text, str(COUNT))
        self.assertTrue(last.find_element("css selector", ".detail-source [title]").get_attribute("title").endswith(f"/f-{COUNT - 1:04}.txt"))
        self.assertTrue(d.execute_script(SEEN_IN, last, ".detail-rows"))
        self.assertLess(self.drawn(".task-details tr[data-index]"), MOST_DRAWN)

        # Tab goes from a row's source to the next row's (a preview's targets have no button), past the first screen.
        first = self.bring_into_view(".detail-rows", "tr[data-index='0'] .detail-source")
        met = self.tab_walk(first, 20)
        self.assertEqual(met, [[i, "detail-source"] for i in range(1, 21)])
        self.assertTrue(d.execute_script(SEEN_IN, d.switch_to.active_element, ".detail-rows"))
        self.close_result()



class CountReportTest(LongSteps, unittest.TestCase):
    function = "file.count.files"

    def test_count_report_of_every_path(self):
        self.select_all()
        self.click(f".starred-bar [data-function='{self.function}']")
        self.click("[data-action=run]")
        task = self.wait("return location.pathname === '/tasks' && document.querySelector('.task-row')?.dataset.taskId;")
        self.assertEqual(self.outcome(task, limit=60), "succeeded")
        self.click(f"[data-task-id='{task}'] [data-action=open-result]")
        # One row per counted path, a screenful of them drawn; the last one reached by scrolling.
        table = "return document.querySelector('.count-report [aria-label=paths]')?.getAttribute('aria-rowcount');"
        self.assertEqual(self.wait(table), str(COUNT + 1))
        self.assertLess(self.drawn(".count-report [aria-label=paths] tr[data-index]"), MOST_DRAWN)
        area = ".count-report div:has(> [aria-label=paths])"
        self.scroll_to_end(area)
        last = self.bring_into_view(area, f"tr[aria-rowindex='{COUNT + 1}']")
        self.assertTrue(last.find_element("css selector", "[title]").get_attribute("title").endswith(f"/f-{COUNT - 1:04}.txt"))
        self.close_result()


if __name__ == "__main__":
    unittest.main()
