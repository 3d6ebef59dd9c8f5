"""The release form (scripts/package.sh) and the self-update of an
installation from 0.7.2 to 0.7.3 against a real HTTPS server on the loopback
interface; releases are signed with minisign."""

import base64
import json
import os
import pathlib
import shutil
import struct
import subprocess
import tarfile
import tempfile
import unittest

from https_server import TestServer
from qm import QM_INVOKE, Sandbox, SandboxCase, run
from releases import PROGRAM, Key, package, program_with_version, version_of

CURRENT = version_of(PROGRAM)
ARCHIVE = "Quillmarsh_0.7.3_linux-x86_64.tar.gz"


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", data[16:24])


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="qm-pkg-"))
        cls.key = Key(cls.work)
        cls.out = package(cls.work / "out", cls.key, notes='{"en": "Fixes", "zh": "修复"}')
        cls.install = cls.out / "Quillmarsh"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_installation_folder(self):
        program = self.install / "bin" / "quillmarsh"
        self.assertTrue(os.access(program, os.X_OK))
        self.assertEqual(version_of(program), CURRENT)
        self.assertTrue((self.install / "Resources" / "resources" / "functions" / "version.txt").is_file())
        icons = self.install / "icons"
        sizes = {name: png_size((icons / name).read_bytes()) for name in ("32x32.png", "128x128.png", "128x128@2x.png")}
        self.assertEqual(sizes, {"32x32.png": (32, 32), "128x128.png": (128, 128), "128x128@2x.png": (256, 256)})
        icns = (icons / "icon.icns").read_bytes()
        self.assertEqual((icns[:4], struct.unpack(">I", icns[4:8])[0]), (b"icns", len(icns)))
        ico = (icons / "icon.ico").read_bytes()
        self.assertEqual(struct.unpack("<HHH", ico[:6]), (0, 1, 3))
        desktop = self.install / "share" / "applications" / "app.quillmarsh.Quillmarsh.desktop"
        subprocess.run(["desktop-file-validate", str(desktop)], check=True)

    def test_release_archive_signature_and_feed(self):
        archive = self.out / "app" / f"v{CURRENT}" / f"Quillmarsh_{CURRENT}_linux-x86_64.tar.gz"
        with tarfile.open(archive) as tar:
            names = tar.getnames()
        self.assertEqual({n.split("/")[0] for n in names}, {"Quillmarsh"})
        self.assertIn("Quillmarsh/bin/quillmarsh", names)
        subprocess.run(["minisign", "-V", "-q", "-p", str(self.key.public), "-m", str(archive)], check=True)
        feed = json.loads((self.out / "latest" / "app.json").read_text())
        self.assertEqual(feed["version"], CURRENT)
        self.assertEqual(feed["notes"], {"en": "Fixes", "zh": "修复"})
        self.assertRegex(feed["pub_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        release = feed["platforms"]["linux-x86_64"]
        self.assertEqual(release["url"], f"https://releases.quillmarsh.app/app/v{CURRENT}/{archive.name}")
        self.assertEqual(base64.b64decode(release["signature"]), archive.with_name(archive.name + ".minisig").read_bytes())

    def test_desktop_entry_installed_for_a_user(self):
        # A folder whose path has a blank: the entry's Exec quotes it.
        place = self.work / "my apps" / "Quillmarsh"
        shutil.copytree(self.install, place, symlinks=True)
        data = self.work / "xdg"
        subprocess.run([str(place / "install-desktop-entry.sh")], check=True, capture_output=True,
                       env=dict(os.environ, XDG_DATA_HOME=str(data)))
        entry = data / "applications" / "app.quillmarsh.Quillmarsh.desktop"
        lines = entry.read_text().splitlines()
        self.assertIn(f'Exec="{place}/bin/quillmarsh"', lines)
        self.assertIn(f"TryExec={place}/bin/quillmarsh", lines)
        subprocess.run(["desktop-file-validate", str(entry)], check=True)
        for size in ("32x32", "128x128", "256x256"):
            icon = data / "icons" / "hicolor" / size / "apps" / "app.quillmarsh.Quillmarsh.png"
            edge = int(size.split("x")[0])
            self.assertEqual(png_size(icon.read_bytes()), (edge, edge))


class SelfUpdateTest(SandboxCase):
    """An installation of the current build updated from the loopback server."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="qm-upd-"))
        cls.work.chmod(0o755)
        cls.key = Key(cls.work)
        cls.other_key = Key(cls.work, "other")
        cls.site = cls.work / "site"
        cls.server = TestServer(cls.site)
        pathlib.Path(cls.server.work).chmod(0o755)  # the CA file, for a run as another user
        cls.installed = package(cls.work / "current", cls.key) / "Quillmarsh"
        newer = program_with_version("0.7.3", cls.work / "quillmarsh-0.7.3")
        package(cls.site, cls.key, program=newer, base_url=cls.server.url, notes="Better things")
        cls.archive = cls.site / "app" / "v0.7.3" / ARCHIVE
        cls.make_feeds()

    @classmethod
    def make_feeds(cls):
        """Feeds under /feeds/ that name broken or differently signed releases."""
        feed = json.loads((cls.site / "latest" / "app.json").read_text())
        good_sig = cls.archive.with_name(ARCHIVE + ".minisig").read_text()
        tampered = cls.site / "tampered.tar.gz"
        data = bytearray(cls.archive.read_bytes())
        data[len(data) // 2] ^= 1
        tampered.write_bytes(bytes(data))
        comment_lines = good_sig.splitlines()
        comment_lines[2] = "trusted comment: Quillmarsh 9.9.9"
        (cls.site / "not.tar.gz").write_bytes(b"this is no archive")
        releases = {
            "good": (feed["platforms"]["linux-x86_64"]["url"], good_sig),
            "legacy": (feed["platforms"]["linux-x86_64"]["url"], cls.key.sign(cls.archive, legacy=True)),
            "tampered": (cls.server.url + "/tampered.tar.gz", good_sig),
            "wrong-key": (feed["platforms"]["linux-x86_64"]["url"], cls.other_key.sign(cls.archive)),
            "no-signature": (feed["platforms"]["linux-x86_64"]["url"], ""),
            "altered-comment": (feed["platforms"]["linux-x86_64"]["url"], "\n".join(comment_lines) + "\n"),
            "not-an-archive": (cls.server.url + "/not.tar.gz", cls.key.sign(cls.site / "not.tar.gz")),
            "http-address": (feed["platforms"]["linux-x86_64"]["url"].replace("https:", "http:"), good_sig),
        }
        (cls.site / "feeds").mkdir()
        for name, (url, sig) in releases.items():
            doc = dict(feed, platforms={"linux-x86_64": {"url": url, "signature": base64.b64encode(sig.encode()).decode()}})
            (cls.site / "feeds" / f"{name}.json").write_text(json.dumps(doc))
        (cls.site / "feeds" / "same.json").write_text(json.dumps(dict(feed, version=CURRENT)))
        (cls.site / "feeds" / "other-platform.json").write_text(
            json.dumps(dict(feed, platforms={"darwin-x86_64": feed["platforms"]["linux-x86_64"]})))

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.box.root.chmod(0o755)
        self.opt = self.box.root / "opt"
        self.opt.mkdir()
        self.installation = self.opt / "Quillmarsh"
        shutil.copytree(self.installed, self.installation, symlinks=True)

    def env(self, feed):
        return self.box.env(QUILLMARSH_UPDATE_FEED=f"{self.server.url}/{feed}",
                            QUILLMARSH_UPDATE_PUBKEY=self.key.setting,
                            QUILLMARSH_HTTP_CA_BUNDLE=self.server.ca_file)

    def update(self, feed, calls=("check", "download_and_install"), exe=None, user=None):
        exe = exe or self.installation / "bin" / "quillmarsh"
        args = ["--keep-path", "--exe", str(exe)]
        requests = [{"updater": c} for c in calls]
        if user is None:
            return run(self.box, requests, args=args, env=self.env(feed))
        lines = "\n".join(json.dumps(r) for r in requests) + "\n"
        proc = subprocess.run(["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", str(QM_INVOKE), *args],
                              input=lines, capture_output=True, text=True, timeout=60, env=self.env(feed))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return [json.loads(l) for l in proc.stdout.splitlines()]

    def downloads(self):
        folder = self.box.app_data / "downloads"
        return sorted(p.name for p in folder.iterdir()) if folder.exists() else []

    def assert_unchanged(self):
        self.assertEqual(version_of(self.installation / "bin" / "quillmarsh"), CURRENT)
        self.assertEqual(sorted(p.name for p in self.opt.iterdir()), ["Quillmarsh"])

    def test_update_to_0_7_3_replaces_the_installation(self):
        (self.installation / "left-by-the-old-version").write_text("x")
        check, install = self.update("latest/app.json")
        info = json.loads(check["ok"])
        self.assertEqual(info["version"], "0.7.3")
        self.assertEqual((info["available"], info["body"], info["currentVersion"]), (True, "Better things", CURRENT))
        self.assertRegex(info["date"], r"^\d{4}-")
        self.assertEqual(install, {"ok": "null"})
        self.assertEqual(version_of(self.installation / "bin" / "quillmarsh"), "0.7.3")
        self.assertFalse((self.installation / "left-by-the-old-version").exists())
        self.assertTrue((self.installation / "Resources" / "resources" / "functions").is_dir())
        # no staging folder or old installation left beside it, no archive left
        self.assertEqual(sorted(p.name for p in self.opt.iterdir()), ["Quillmarsh"])
        self.assertEqual(self.downloads(), [])
        # the new program runs (without a display it says so and ends)
        done = subprocess.run([str(self.installation / "bin" / "quillmarsh")], capture_output=True, text=True,
                              env={k: v for k, v in self.box.env().items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")},
                              timeout=60)
        self.assertIn("cannot open display", done.stderr)
        self.assertIn("Update signature verified: Quillmarsh 0.7.3 linux-x86_64", self.box.log_text())

    def test_legacy_signature_is_accepted(self):
        _, install = self.update("feeds/legacy.json")
        self.assertEqual(install, {"ok": "null"})
        self.assertEqual(version_of(self.installation / "bin" / "quillmarsh"), "0.7.3")

    def test_refused_releases_leave_the_installation_untouched(self):
        cases = [
            ("tampered", "The update's signature is not valid, it is not installed: "
                               "The signature does not match the file"),
            ("wrong-key", "The update's signature is not valid, it is not installed: "
                                "The signature was made with another key"),
            ("no-signature", "The update has no signature; it is not installed"),
            ("altered-comment", "The update's signature is not valid, it is not installed: "
                                      "The signature's trusted comment has been altered"),
            ("not-an-archive", "The update archive cannot be unpacked: "),
        ]
        for feed, text in cases:
            with self.subTest(feed):
                check, install = self.update(f"feeds/{feed}.json")
                self.assertEqual(json.loads(check["ok"])["version"], "0.7.3")
                self.assertIn("err", install)
                self.assertTrue(install["err"].startswith(text), install["err"])
                self.assert_unchanged()
                self.assertEqual(self.downloads(), [])

    def test_checks_that_find_nothing_to_install(self):
        cases = [
            ("feeds/same.json", {"ok": "null"}),
            ("feeds/other-platform.json", {"err": "The update feed has no release for linux-x86_64"}),
            ("feeds/http-address.json", {"err": "The update's address must be an https address: "
                                                f"{self.server.url.replace('https:', 'http:')}/app/v0.7.3/{ARCHIVE}"}),
            ("status/404", {"err": f"404 Not Found. URL: {self.server.url}/status/404"}),
        ]
        for feed, answer in cases:
            with self.subTest(feed):
                check, install = self.update(feed)
                self.assertEqual(check, answer)
                self.assertEqual(install, {"err": "No update to install: check for updates first"})
        self.assertFalse(any(p.endswith(".tar.gz") for p in self.server.paths()))
        self.assert_unchanged()

    def test_an_installation_that_is_not_writable_is_left_alone(self):
        nobody = 65534
        os.chown(self.box.home, nobody, nobody)
        os.chown(self.box.data, nobody, nobody)
        before = len(self.server.requests)
        check, install = self.update("latest/app.json", user=nobody)
        self.assertEqual(json.loads(check["ok"])["version"], "0.7.3")
        self.assertEqual(install["err"],
                         f'Cannot install the update: the installation folder "{self.installation}" is not writable '
                         f'("{self.opt}": Permission denied (os error 13))')
        self.assertEqual(len(self.server.requests), before + 1)  # the feed only
        self.assert_unchanged()

    def test_a_program_outside_an_installation_does_not_update(self):
        check, install = self.update("latest/app.json", exe=PROGRAM)
        self.assertIn("ok", check)
        self.assertEqual(install, {"err": "This copy of Quillmarsh is not an installation that can update itself: "
                                          f'"{PROGRAM}"'})


if __name__ == "__main__":
    unittest.main()
