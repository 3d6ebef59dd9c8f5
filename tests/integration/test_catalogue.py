"""The catalogue end to end: the shipped catalogue, the per-version folder,
and the tool commands through the router."""

import json
import unittest

from qm import BUILD_DIR, Sandbox, SandboxCase, action_call, invoke
from qm import run_in_turn as run

SHIPPED = BUILD_DIR / "resources" / "functions"
LANGS = ("en", "zh")


def ok_json(answer):
    assert "ok" in answer, answer
    return json.loads(answer["ok"])


def write_entry(root, category, name, config, worker=True):
    folder = root / category / name
    folder.mkdir(parents=True)
    (folder / "config.json").write_text(json.dumps(config))
    if worker:
        (folder / "worker.js").write_text("async function main() {}\n")


def tool(type_, path, args=("--version",)):
    return {"type": type_, "profile": {"title": "t"}, "matches": {"platforms": ["*"]},
            "bin": {"path": {"*": path}, "version_arguments": list(args)}}


class ShippedCatalogueTest(SandboxCase):
    def test_loads_with_no_refused_entry(self):
        answers = run(self.box, [
            action_call("load.file.functions"),
            action_call("load.tools"),
            action_call("tool_data.get_all_tools"),
        ], env=self.box.env(QUILLMARSH_LOG="debug"))
        self.assertEqual(answers[0], {"ok": '"ok"'})
        self.assertEqual(answers[1], {"ok": '"ok"'})
        log = self.box.log_text()
        for refusal in ("Ignore function ", "Failed to read config.json: ", "Worker file not found: "):
            self.assertNotIn(refusal, log)
        files = sorted(p.name for p in (SHIPPED / "files").iterdir() if p.is_dir())
        self.assertIn(f"Loaded {len(files)} file functions", log)
        self.assertIn("Loaded 1 executables tool functions", log)
        self.assertIn("Loaded 1 models tool functions", log)

        tools = ok_json(answers[2])["content"]
        self.assertEqual(tools["exe_names"], ["tool.exe.exiftool"])
        self.assertEqual(tools["model_names"], ["tool.model.briaai_rmbg"])
        exiftool = tools["items"]["tool.exe.exiftool"]
        self.assertEqual(exiftool["bin_path"], "exiftool")
        self.assertEqual(exiftool["bin_version_args"], ["-ver"])
        self.assertEqual(exiftool["worker_utils_file"], str(SHIPPED / "_utils" / "tool.js"))
        model = tools["items"]["tool.model.briaai_rmbg"]
        self.assertEqual(model["bin_path"], str(self.box.app_data / "models" / "briaai_rmbg" / "model.onnx"))
        self.assertTrue(model["installation"]["download"]["url"].startswith("https://"))

    def test_selection_lists_the_shipped_functions(self):
        picked = self.box.root / "a.txt"
        picked.write_text("x")
        answers = run(self.box, [
            action_call("path.parse_for_task", {"input_paths": [str(picked)]}),
            action_call("load.file.functions"),
            action_call("path.parse_for_task", {"input_paths": [str(picked)]}),
        ])
        self.assertEqual(ok_json(answers[0])["content"]["file_functions"], {"items": {}, "names": []})
        functions = ok_json(answers[2])["content"]["file_functions"]
        self.assertEqual(functions["names"],
                         ["file.clear_pattern", "file.copy_to_dir", "file.count.files", "file.delete", "file.rename",
                          "file.rename_regex", "file.split"])  # "file.join" applies to ".001" parts only
        count = functions["items"]["file.count.files"]
        self.assertEqual(count["worker_file"], str(SHIPPED / "files" / "count.files" / "worker.js"))
        self.assertEqual(count["worker_utils_file"], str(SHIPPED / "_utils" / "file.js"))

    def test_every_shipped_entry_speaks_english_and_chinese(self):
        self.assertTrue((SHIPPED / "version.txt").read_text().strip())
        for script in ("file.js", "tool.js"):
            self.assertTrue((SHIPPED / "_utils" / script).is_file())
        entries = [p for c in ("files", "executables", "models") for p in (SHIPPED / c).iterdir()]
        self.assertGreaterEqual(len(entries), 6)
        for entry in entries:
            config = json.loads((entry / "config.json").read_text())
            for key in ("title", "summary"):
                for lang in LANGS:
                    self.assertTrue(config["profile"][key].get(lang), f"{entry.name}: {key} {lang}")
            for variable in config.get("variables") or []:
                for lang in LANGS:
                    self.assertTrue(variable["label"].get(lang), f"{entry.name}: {variable['name']} {lang}")
                for side in ("true", "false"):
                    if variable["type"] == "switch":
                        for lang in LANGS:
                            self.assertTrue(variable[side]["label"].get(lang), f"{entry.name}: {side} {lang}")
            self.assertTrue({"linux", "*"} & set(config["matches"]["platforms"]), entry.name)

    def test_every_preview_starts_on(self):
        previews = {}
        for config_file in (SHIPPED / "files").glob("*/config.json"):
            for variable in json.loads(config_file.read_text()).get("variables") or []:
                if variable["name"] == "dry_run":
                    previews[config_file.parent.name] = variable.get("default")
        self.assertEqual(previews, {"clear_pattern": True, "rename": True, "rename_by_date": True, "rename_regex": True})

    def test_translations_have_the_same_keys_in_every_language(self):
        i18n = BUILD_DIR / "resources" / "i18n"
        codes = [l["code"] for l in json.loads((i18n / "languages.json").read_text())]
        self.assertEqual(codes, ["en", "zh"])

        def keys(value, prefix=""):
            if isinstance(value, dict):
                return {k for name, child in value.items() for k in keys(child, f"{prefix}{name}.")}
            return {prefix.rstrip(".")}

        for name in ("app.json", "file-info.json", "messages.json"):
            en = keys(json.loads((i18n / "en" / name).read_text()))
            zh = keys(json.loads((i18n / "zh" / name).read_text()))
            self.assertEqual(en, zh, name)


class PerVersionCatalogueTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.catalogue = self.box.app_data / "functions" / "v0.7"
        self.bin = self.box.root / "bin"
        self.bin.mkdir()

    def tearDown(self):
        self.box.cleanup()

    def test_per_version_folder_takes_over_and_tool_commands_route(self):
        write_entry(self.catalogue, "executables", "yes", tool("tool.exe", "true"))
        write_entry(self.catalogue, "executables", "no", tool("tool.exe", "false"))
        write_entry(self.catalogue, "models", "here", tool("tool.model", "models/here.bin", ()))
        write_entry(self.catalogue, "models", "gone", tool("tool.model", "models/gone.bin", ()))
        (self.box.app_data / "models").mkdir(parents=True)
        (self.box.app_data / "models" / "here.bin").write_bytes(b"x")

        answers = run(self.box, [
            invoke("tool.model.here", {"arguments": ["-v"]}),
            action_call("load.tools"),
            action_call("tool_data.get_all_tools"),
            invoke("tool.exe.no", {"arguments": []}),
            invoke("tool.model.gone", {"arguments": ["-v"]}),
            invoke("tool.model.here", {"arguments": ["-v"]}),
            invoke("tool.model.here", {"arguments": []}),
            action_call("tool.model.here", {"arguments": ["--help"]}),
            invoke("tool_data.get_bin_path", {"name": "tool.model.here"}),
            action_call("tool_data.get_all_tools"),
            invoke("tool.exe.yes", {"arguments": ["ignored"]}),
        ])
        not_available = "Tool `{}` not available, please install it first."
        self.assertEqual(answers[0], {"err": not_available.format("tool.model.here")})
        self.assertEqual(answers[1], {"ok": '"ok"'})
        before = ok_json(answers[2])["content"]
        self.assertEqual(before["exe_names"], ["tool.exe.no", "tool.exe.yes"])  # the shipped tools are gone
        self.assertEqual(before["model_names"], ["tool.model.gone", "tool.model.here"])
        self.assertFalse(before["items"]["tool.model.here"]["available"])
        self.assertEqual(answers[3], {"err": not_available.format("tool.exe.no")})
        self.assertEqual(answers[4], {"err": not_available.format("tool.model.gone")})
        self.assertEqual(ok_json(answers[5]), {"content": "is_exists", "message": "", "output_paths": [], "status": "ok"})
        self.assertEqual(ok_json(answers[6])["message"], "No arguments provided.")
        self.assertEqual(ok_json(answers[7]), {"content": None, "message": "", "output_paths": [], "status": "ok"})
        self.assertEqual(ok_json(answers[8])["content"], str(self.box.app_data / "models" / "here.bin"))
        after = ok_json(answers[9])["content"]["items"]
        self.assertTrue(after["tool.model.here"]["available"])
        self.assertFalse(after["tool.model.gone"]["available"])
        self.assertEqual(ok_json(answers[10]), {"content": "", "message": "", "output_paths": [], "status": "ok"})

        log = self.box.log_text()
        self.assertIn("ERROR project::commands::command_router: Tool `tool.exe.no` not available.", log)

    def test_refused_entries_are_logged_and_skipped(self):
        bad = {"type": "file", "profile": {"title": "t"}, "matches": {"platforms": ["*"], "app": {"min": "0.8"}}}
        write_entry(self.catalogue, "files", "future", bad)
        write_entry(self.catalogue, "files", "fine", {**bad, "matches": {"extensions": ["txt"], "platforms": ["linux"]}})
        answers = run(self.box, [action_call("load.file.functions")])
        self.assertEqual(answers, [{"ok": '"ok"'}])
        log = self.box.log_text()
        self.assertIn("WARN project::functions::file::read: Ignore function file.future, Ignore the function, "
                      "current app version is lower than min version: 0.7.2 < 0.8", log)
        self.assertIn("INFO project::functions::file::read: Loaded 1 file functions", log)


if __name__ == "__main__":
    unittest.main()
