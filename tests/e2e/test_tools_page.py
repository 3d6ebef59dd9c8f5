"""The Tools page in the real window, with stand-in tools whose versions the test controls.

The catalogue lives in the per-version folder of the application data folder;
each stand-in program is a small script in the data folder ("bin/...").
"""
import json
import os
import pathlib
import unittest

import qm_window
from test_main_road import WindowSteps

display = None
SHOTS = os.environ.get("QM_SCREENSHOTS", "")
SHIPPED_UTILS = (pathlib.Path(__file__).resolve().parents[2] / "resources" / "functions" / "_utils" / "tool.js").read_text()

# get_version runs the program with --version; install writes the program
# (printing the version given in the entry) and makes it executable.
STANDIN_WORKER = r"""
async function main({ action, task }) {
  const id = task_tool_id;
  if (action.name === "get_version") {
    try {
      const answer = await tool_command(task, id, { arguments: ["--version"] });
      task.result.output = { version: first_version(answer.content) };
    } catch (e) {
      task.result.output = { version: "" };
    }
    return;
  }
  if (action.name === "install") {
    const record = await tool_record(task, id);
    const path = (await tool_command(task, "tool_data.get_bin_path", { tool_name: id })).content;
    await task.methods.progress(30, "Installing the stand-in");
    await new Promise((r) => setTimeout(r, 600));
    await tool_command(task, "file.write", { output_file: path, content: "#!/bin/sh\necho " + record.installation.gives + "\n", format: "text" });
    await tool_command(task, "shell.chmod", { arguments: ["755", path] });
    return;
  }
  unknown_action(action);
}
"""


def tool_entry(name, title, min_version="", auto=True, links=None, gives="2.5"):
    installation = {"auto": auto, "gives": gives}
    if links:
        installation["manual"] = {"en": {"links": links}}
    return {
        "type": "tool.exe",
        "profile": {"title": {"en": title, "zh": title}, "summary": {"en": f"{title} summary", "zh": title}},
        "matches": {"platforms": ["linux"]},
        "bin": {"path": {"linux": f"bin/{name}"}, "version_arguments": ["--version"],
                "required_version": {"min": min_version, "max": ""}, "installation": installation},
    }


def catalogue():
    files = {"functions/v0.7/version.txt": "1", "functions/v0.7/_utils/tool.js": SHIPPED_UTILS,
             "functions/v0.7/_utils/file.js": ""}
    entries = {
        "missing": tool_entry("missing", "Stand-in to install"),
        "old": tool_entry("old", "Stand-in too old", min_version="2.0"),
        "manual": tool_entry("manual", "Stand-in by hand", auto=False,
                             links=[{"url": "https://example.invalid/help", "text": "How to install it"}]),
        "broken": tool_entry("broken", "Stand-in broken install", gives=""),
    }
    for name, config in entries.items():
        folder = f"functions/v0.7/executables/{name}"
        files[f"{folder}/config.json"] = json.dumps(config)
        files[f"{folder}/worker.js"] = f'const task_tool_id = "tool.exe.{name}";\n' + STANDIN_WORKER
    model = {
        "type": "tool.model",
        "profile": {"title": {"en": "Stand-in model"}, "summary": {"en": "a model file"}},
        "matches": {"platforms": ["*"]},
        "bin": {"path": {"*": "models/standin.onnx"}, "installation": {"auto": True}},
    }
    files["functions/v0.7/models/standin/config.json"] = json.dumps(model)
    files["functions/v0.7/models/standin/worker.js"] = (
        "async function main({ action, task }) { task.result.output = { version: '9.9' }; }")
    files["models/standin.onnx"] = "not really a model"
    files["bin/old"] = "#!/bin/sh\necho 1.0\n"
    return files


setUpModule, tearDownModule = qm_window.display_for_module(globals())


class ToolsPageTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-tools-", {})
        cls.win = qm_window.Window(display, files=catalogue())
        os.chmod(os.path.join(cls.win.data, "Quillmarsh", "bin", "old"), 0o755)

    def row(self, tool_id):
        return self.win.driver.execute_script(
            "const r = document.querySelector(`[data-tool='${arguments[0]}']`);"
            "if (!r) return null;"
            "return {available: r.querySelector('[data-available]').dataset.available,"
            " version: r.querySelector('.tool-version')?.textContent ?? null,"
            " install: !!r.querySelector('[data-action=install]'),"
            " manual: r.querySelector('.manual-notice')?.textContent ?? null,"
            " error: r.querySelector('.tool-error')?.textContent ?? null,"
            " summary: r.querySelector('.tool-summary')?.textContent ?? null,"
            " busy: r.textContent.includes('Checking') || r.textContent.includes('Installing'),"
            " label: r.getAttribute('aria-label')};", tool_id)

    def settled(self, tool_id, check, limit=20):
        found = qm_window.wait_until(lambda: (lambda r: r and not r["busy"] and check(r))(self.row(tool_id)), limit, 0.1)
        self.assertTrue(found, f"{tool_id}: {self.row(tool_id)}")
        return self.row(tool_id)

    def test_tools_page(self):
        self.click("[data-route='/tools']")
        self.wait("return document.querySelectorAll('.tool-row').length === 5;", limit=20)

        too_old = self.settled("tool.exe.old", lambda r: r["error"])
        self.assertEqual(too_old["available"], "true")
        self.assertEqual(too_old["version"], "v1.0")
        self.assertEqual(too_old["error"], "The installed version is too low: 1.0, at least 2.0 is required")

        manual = self.settled("tool.exe.manual", lambda r: r["available"] == "false")
        self.assertFalse(manual["install"])
        self.assertIn("Please install it manually.", manual["manual"])
        self.assertIn("How to install it", manual["manual"])

        model = self.settled("tool.model.standin", lambda r: r["available"] == "true")
        self.assertEqual(model["label"], "ToolRow-tool.model.standin")
        self.assertIsNone(model["version"])

        missing = self.settled("tool.exe.missing", lambda r: r["install"])
        self.assertEqual(missing["available"], "false")
        self.assertEqual(missing["summary"], "Stand-in to install summary")
        self.shot("tools-before-install")

        # Install: progress shown, then the new version found and marked available.
        self.click("[data-tool='tool.exe.missing'] [data-action=install]")
        self.wait("return document.querySelector(`[data-tool='tool.exe.missing']`).textContent.includes('Installing the stand-in');")
        installed = self.settled("tool.exe.missing", lambda r: r["available"] == "true", limit=30)
        self.assertEqual(installed["version"], "v2.5")
        self.assertFalse(installed["install"])
        self.wait("return [...document.querySelectorAll('[role=status]')].some((t) => t.textContent.includes('Stand-in to install was installed.'));")

        # An install whose program still answers no version is a failure, not an installation.
        self.settled("tool.exe.broken", lambda r: r["install"])
        self.click("[data-tool='tool.exe.broken'] [data-action=install]")
        self.wait("return [...document.querySelectorAll('[role=status]')].some((t) =>"
                  " t.textContent.includes('Failed to install Stand-in broken install.'));", limit=30)
        broken = self.settled("tool.exe.broken", lambda r: r["install"])
        self.assertEqual(broken["available"], "false")
        self.shot("tools-after-install")

        # Leaving the page and coming back keeps what the page learnt.
        self.go_home()
        self.click("[data-route='/tools']")
        again = self.settled("tool.exe.missing", lambda r: r["available"] == "true")
        self.assertEqual(again["version"], "v2.5")


if __name__ == "__main__":
    unittest.main()
