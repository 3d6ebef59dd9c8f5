"""The Settings page in the real window, against a release server on the
loopback interface: automatic updates off asks nothing; the check finds
0.7.3, shows its notes, installs it, and the restart starts the new version."""
import glob
import json
import os
import pathlib
import shutil
import sys
import tempfile
import unittest

import qm_window
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from test_main_road import WindowSteps

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from https_server import TestServer  # noqa: E402
from releases import Key, package, program_with_version, version_of  # noqa: E402

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())


class SettingsPageTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = tempfile.mkdtemp(prefix="qm-settings-")
        work = pathlib.Path(cls.files)
        work.chmod(0o755)
        key = Key(work)
        site = work / "site"
        cls.server = TestServer(site)
        cls.installation = work / "opt" / "Quillmarsh"
        shutil.copytree(package(work / "current", key) / "Quillmarsh", cls.installation, symlinks=True)
        newer = program_with_version("0.7.3", work / "quillmarsh-0.7.3")
        package(site, key, program=newer, base_url=cls.server.url,
                notes=json.dumps({"en": "Better things", "zh": "更好的东西"}))
        cls.win = qm_window.Window(display, program=cls.installation / "bin" / "quillmarsh", env={
            "QUILLMARSH_UPDATE_FEED": cls.server.url + "/latest/app.json",
            "QUILLMARSH_UPDATE_PUBKEY": key.setting,
            "QUILLMARSH_HTTP_CA_BUNDLE": cls.server.ca_file,
        })

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "restarted", False):
            cls.win.driver = None  # the session went with the old window
        cls.win.close()
        cls.server.close()
        shutil.rmtree(cls.files, ignore_errors=True)

    def row_text(self, name):
        return self.win.driver.execute_script(
            "return document.querySelector(`[data-row='${arguments[0]}']`)?.innerText || '';", name)

    def test_check_install_and_restart(self):
        # Automatic updates are off: the start-up checks (five seconds after
        # start) send nothing.
        self.wait("return !!document.querySelector('[data-action=landing-files]');", limit=30)
        qm_window.wait_until(lambda: False, 7)
        self.assertEqual(self.server.paths(), [])

        self.click("[data-route='/settings']")
        self.wait("return document.querySelector(\"[data-row='version']\")?.innerText.includes('v0.7.2');")
        self.assertIn("Application data folder", self.row_text("app-data-dir"))
        self.assertIn("feedback@quillmarsh.app", self.row_text("email"))
        self.shot("settings-page")

        self.click("[data-action=check-updates]")
        self.wait("return !!document.querySelector(\"[data-row='version'] [data-state='has-new']\");", limit=30)
        self.assertIn("v0.7.3", self.row_text("version"))
        self.assertIn("/latest/app.json", self.server.paths())
        # the release notes in the interface's language, in the tooltip of the version
        version = self.wait("return document.querySelector(\"[data-state='has-new'] .underline\");")
        ActionChains(self.win.driver).send_keys(Keys.SHIFT).perform()  # a keyboard user...
        self.win.driver.execute_script("arguments[0].focus();", version)  # ...reaching the version
        self.wait("return document.body.innerText.includes('Better things');", limit=10)

        # Linux installs the update itself; the row then offers the restart.
        self.wait("return !!document.querySelector('[data-action=restart]');", limit=60)
        self.assertEqual(version_of(self.installation / "bin" / "quillmarsh"), "0.7.3")
        self.shot("settings-update-ready")
        type(self).restarted = True
        try:
            self.click("[data-action=restart]")
        except WebDriverException:
            pass  # the session may end with the old window
        logs = os.path.join(self.win.data, "Quillmarsh", "logs", "*.log")
        started_again = lambda: len(glob.glob(logs)) == 2 and "App version: 0.7.3" in self.win.log_text()
        self.assertTrue(qm_window.wait_until(started_again, 30), self.win.log_text()[-2000:])


class FailedCheckTest(WindowSteps, unittest.TestCase):
    """A check against a release server that cannot be reached says so; it never calls the version up to date."""

    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-failed-check-", {})
        cls.win = qm_window.Window(display, env={"QUILLMARSH_RELEASE_SERVER": "https://127.0.0.1:9"})

    def test_unreachable_server(self):
        self.click("[data-route='/settings']")
        self.wait("return document.querySelector(\"[data-row='version']\")?.innerText.includes('v0.7.2');")
        self.click("[data-action=check-updates]")
        line = self.wait("return document.querySelector(\"[data-row='version'] [data-state='check-failed']\")?.textContent;",
                         limit=30)
        self.assertEqual(line, "Could not check for updates")
        self.assertFalse(self.win.driver.execute_script(
            "return !!document.querySelector(\"[data-row='version'] [data-state='up-to-date']\");"))
        self.assertEqual(self.toasts(), [])  # quietly: no notice
        self.shot("settings-check-failed")


class LanguageChoiceTest(WindowSteps, unittest.TestCase):
    """Choosing a language redraws the page in it and keeps it in the settings."""

    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-language-", {})
        cls.win = qm_window.Window(display)

    def test_choose_chinese(self):
        self.click("[data-route='/settings']")
        self.click("[data-row='language'] [data-slot=trigger]")
        # Found and clicked in one step: the list may be drawn again between two steps.
        self.wait("const o = [...document.querySelectorAll('[role=option]')].find((o) => o.textContent === '简体中文');"
                  " if (!o) return null; o.click(); return true;")
        self.wait("return document.querySelector(\"[data-row='language']\")?.innerText.includes('界面显示的语言');")
        self.assertEqual(self.win.driver.execute_script("return document.documentElement.lang;"), "zh")
        ui_file = pathlib.Path(self.win.data, "Quillmarsh", "settings", "user", "ui.json")
        self.assertTrue(qm_window.wait_until(lambda: json.loads(ui_file.read_text()).get("lang") == "zh", 10),
                        ui_file.read_text())
        self.assertEqual(self.toasts(), [])


class StartupChecksTest(unittest.TestCase):
    """Automatic updates on: five seconds after start the page checks the
    application, the catalogue and the translations, once per 12 hours."""

    def test_checks_run_once_per_interval(self):
        site = pathlib.Path(tempfile.mkdtemp(prefix="qm-startup-checks-"))
        self.addCleanup(shutil.rmtree, site, True)
        for kind in ("functions", "i18n"):
            (site / "res" / kind).mkdir(parents=True)
            (site / "res" / kind / "for-app-v0.7.json").write_text(json.dumps({"version": "0"}))
        with TestServer(site) as server:
            env = {"QUILLMARSH_RELEASE_SERVER": server.url, "QUILLMARSH_HTTP_CA_BUNDLE": server.ca_file}
            win = qm_window.Window(display, env=env, ui_settings={"switchAutoUpdate": True})
            try:
                wanted = ["/latest/app.json", "/res/functions/for-app-v0.7.json", "/res/i18n/for-app-v0.7.json"]
                self.assertTrue(qm_window.wait_until(lambda: server.paths() == wanted, 30), server.paths())
                ui = json.loads(pathlib.Path(win.data, "Quillmarsh", "settings", "user", "ui.json").read_text())
                self.assertTrue(all(ui.get(k) for k in ("appUpdatesCheckingLastTime", "functionsUpdateLastTime",
                                                        "i18nUpdateLastTime")), ui)
            finally:
                win.close()
            # A start within the 12 hours asks nothing.
            server.requests.clear()
            win = qm_window.Window(display, env=env, ui_settings=ui)
            try:
                qm_window.wait_until(lambda: False, 8)
                self.assertEqual(server.paths(), [])
            finally:
                win.close()


if __name__ == "__main__":
    unittest.main()
