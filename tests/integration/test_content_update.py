"""Catalogue and translation updates from a release server on the loopback
interface: the manifest's version against the installed one, the archive's
signature checked before anything is unpacked, the folder swapped in."""

import json
import shutil
import tempfile
import unittest
import zipfile
from pathlib import Path

from https_server import TestServer
from qm import Sandbox, action_call, run
from releases import Key

MANIFEST = "/res/functions/for-app-v0.7.json"


def make_zip(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text)


class ContentUpdateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="qm-content-"))
        cls.key = Key(cls.work)
        cls.other_key = Key(cls.work, "other")
        cls.site = cls.work / "site"
        (cls.site / "res" / "functions").mkdir(parents=True)
        (cls.site / "res" / "i18n").mkdir(parents=True)
        cls.server = TestServer(cls.site)
        functions_9_9 = {"functions/version.txt": "9.9", "functions/files/new/config.json": "{}"}
        archives = {
            # name: files, the trusted comment's kind, version folder and version
            "good.zip": ({"functions/version.txt": "1.0.3\n", "functions/files/new/config.json": "{}"},
                         "functions", "v0.7", "1.0.3"),
            "no-top.zip": ({"other/version.txt": "1.0.3"}, "functions", "v0.7", "2"),
            "i18n.zip": ({"i18n/version.txt": "2", "i18n/en/app.json": "{}"}, "i18n", "v0.7", "2"),
            "old.zip": ({"functions/version.txt": "1.0.0", "functions/files/old/config.json": "{}"},
                        "functions", "v0.7", "1.0.0"),
            "as-i18n.zip": (functions_9_9, "i18n", "v0.7", "9.9"),
            "other-folder.zip": (functions_9_9, "functions", "v0.6", "9.9"),
            "v9.9.zip": (functions_9_9, "functions", "v0.7", "9.9"),
        }
        for name, (files, kind, folder, version) in archives.items():
            make_zip(cls.site / name, files)
            cls.key.sign(cls.site / name, comment=f"quillmarsh-content kind={kind} folder={folder} version={version}")
        shutil.copy(cls.site / "good.zip", cls.site / "unsigned.zip")
        shutil.copy(cls.site / "good.zip", cls.site / "other-key.zip")
        cls.other_key.sign(cls.site / "other-key.zip")
        tampered = bytearray((cls.site / "good.zip").read_bytes())
        tampered[40] ^= 1
        (cls.site / "tampered.zip").write_bytes(bytes(tampered))
        shutil.copy(cls.site / "good.zip.minisig", cls.site / "tampered.zip.minisig")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)
        self.target = self.box.app_data / "functions" / "v0.7"
        self.downloads = self.box.app_data / "downloads"

    def manifest(self, text, kind="functions"):
        (self.site / "res" / kind / "for-app-v0.7.json").write_text(text if isinstance(text, str) else json.dumps(text))

    def install(self, version_txt):
        self.target.mkdir(parents=True)
        (self.target / "version.txt").write_text(version_txt)
        (self.target / "old.txt").write_text("old")

    def update(self, command="updater.update_functions"):
        self.server.requests.clear()
        env = self.box.env(QUILLMARSH_RELEASE_SERVER=self.server.url, QUILLMARSH_CONTENT_PUBKEY=self.key.setting,
                           QUILLMARSH_HTTP_CA_BUNDLE=self.server.ca_file)
        [answer] = run(self.box, [action_call(command, {"ignored": True})], env=env)
        return json.loads(answer["ok"]) if "ok" in answer else answer

    def url(self, name):
        return f"{self.server.url}/{name}"

    def test_versions_compared_as_texts(self):
        ignored = "It's already the latest version"
        cases = [
            # installed version.txt (None: no folder), manifest, expected status, content
            ("1.0.3", {"version": "1.0.3", "url": self.url("good.zip")}, "ignored", "1.0.3"),
            ("1.0.3\n", {"version": "1.0.3", "url": self.url("good.zip")}, "ignored", "1.0.3"),
            ("9", {"version": "10", "url": self.url("good.zip")}, "ignored", "9"),
            (None, {"url": self.url("good.zip")}, "ignored", "0"),
            (None, [1, 2], "ignored", "0"),
        ]
        for installed, manifest, status, content in cases:
            with self.subTest(installed=installed, manifest=manifest):
                self.setUp()
                if installed is not None:
                    self.install(installed)
                self.manifest(manifest)
                answer = self.update()
                self.assertEqual((answer["status"], answer["message"], answer["content"]), (status, ignored, content))
                self.assertEqual(self.server.paths(), [MANIFEST])  # no archive fetched

    def test_newer_content_replaces_the_folder(self):
        self.install("1.0.2")
        (self.downloads / "functions_new").mkdir(parents=True)
        (self.downloads / "functions_new" / "stale.txt").write_text("left by a killed run")
        self.manifest({"version": "1.0.3", "url": self.url("good.zip")})
        answer = self.update()
        self.assertEqual((answer["status"], answer["message"], answer["content"]), ("ok", "Functions updated", "1.0.3"))
        self.assertEqual(self.server.paths(), [MANIFEST, "/good.zip", "/good.zip.minisig"])
        self.assertEqual(sorted(p.name for p in self.target.iterdir()), ["files", "version.txt"])
        self.assertEqual(sorted(p.name for p in self.downloads.iterdir()), ["latest-functions.json"])
        self.assertEqual(sorted(p.name for p in self.target.parent.iterdir()), ["v0.7"])  # nothing left aside
        self.assertIn("Update the functions to version: 1.0.3", self.box.log_text())

    def test_translations(self):
        self.manifest({"version": "2", "url": self.url("i18n.zip")}, "i18n")
        answer = self.update("updater.update_i18n")
        self.assertEqual((answer["status"], answer["message"], answer["content"]), ("ok", "I18N translations updated", "2"))
        self.assertTrue((self.box.app_data / "i18n" / "v0.7" / "en" / "app.json").exists())

    def test_refused_updates_leave_the_installed_folder(self):
        cases = [
            ("not json", "{nope", "Failed to parse the data json: "),
            ("no url", {"version": "2"}, "Invalid functions.json, missing url"),
            ("no top folder", {"version": "2", "url": self.url("no-top.zip")}, 'The functions archive holds no top folder "functions"'),
            ("tampered", {"version": "2", "url": self.url("tampered.zip")}, "The functions archive failed its signature check: "),
            ("other key", {"version": "2", "url": self.url("other-key.zip")}, "The functions archive failed its signature check: "),
            ("unsigned", {"version": "2", "url": self.url("unsigned.zip")}, "The functions archive failed its signature check: "),
        ]
        for name, manifest, error in cases:
            with self.subTest(name):
                self.setUp()
                self.install("1")
                self.manifest(manifest)
                answer = self.update()
                self.assertIn("err", answer)
                self.assertTrue(answer["err"].startswith(error), answer["err"])
                self.assertEqual(sorted(p.name for p in self.target.iterdir()), ["old.txt", "version.txt"])
                self.assertFalse((self.downloads / "functions_new" / "functions").exists())
                if "signature" in error:  # an archive that failed its check is not kept
                    self.assertFalse((self.downloads / "functions.zip").exists())

    def test_signed_comment_names_this_update(self):
        # 2.0.0 installed, the manifest announces 9.9: only an archive signed
        # for this kind, version folder and version 9.9 is taken.
        refused = "The functions archive failed its signature check: it is signed as "
        cases = [
            ("rollback", "old.zip", refused + '"quillmarsh-content kind=functions folder=v0.7 version=1.0.0", not as '
                                              '"quillmarsh-content kind=functions folder=v0.7 version=9.9"'),
            ("other kind", "as-i18n.zip", refused + '"quillmarsh-content kind=i18n folder=v0.7 version=9.9"'),
            ("other version folder", "other-folder.zip", refused + '"quillmarsh-content kind=functions folder=v0.6'),
            ("this update", "v9.9.zip", None),
        ]
        for name, archive, error in cases:
            with self.subTest(name):
                self.setUp()
                self.install("2.0.0")
                self.manifest({"version": "9.9", "url": self.url(archive)})
                answer = self.update()
                if error is None:
                    self.assertEqual((answer["status"], answer["message"], answer["content"]),
                                     ("ok", "Functions updated", "9.9"))
                    continue
                self.assertTrue(answer.get("err", "").startswith(error), answer)
                self.assertEqual((self.target / "version.txt").read_text(), "2.0.0")
                self.assertEqual(sorted(p.name for p in self.target.iterdir()), ["old.txt", "version.txt"])
                self.assertFalse((self.downloads / "functions.zip").exists())


if __name__ == "__main__":
    unittest.main()
