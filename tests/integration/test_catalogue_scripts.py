"""The shipped catalogue's scripts, run as the page's task runner runs them
(run_worker.mjs), against the real back end through qm-invoke."""

import importlib.util
import json
import os
import pathlib
import shutil
import struct
import subprocess
import unittest

from qm import BUILD_DIR, QM_INVOKE, Sandbox, SandboxCase
from https_server import TestServer
from PIL import Image
from rmbg_models import bands_plane, plane_model

SHIPPED = BUILD_DIR / "resources" / "functions"
PREVIEW = "Preview only: nothing was changed"
RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_worker.mjs")
NODE = shutil.which("node")


@unittest.skipUnless(NODE, "node is not installed")
class ShippedScriptsTest(SandboxCase):
    def run_script(self, kind, entry, action, params=None, env=None):
        """kind: "file" or "tool"; entry: the entry folder under the catalogue."""
        folder = SHIPPED / entry
        utils = SHIPPED / "_utils" / ("file.js" if kind == "file" else "tool.js")
        proc = subprocess.run(
            [NODE, RUNNER, str(QM_INVOKE), str(folder / "worker.js"), str(utils), kind, action, json.dumps(params or {})],
            capture_output=True, text=True, timeout=60, env=env or self.box.env())
        self.assertEqual(proc.returncode, 0, proc.stderr)
        out = json.loads(proc.stdout)
        self.assertIsNone(out["failure"])
        return out["result"]

    def write(self, name, text="x"):
        path = self.files / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        return str(path)

    def test_copy_to_a_folder_with_a_prefix(self):
        a = self.write("in/a.txt", "aaa")
        b = self.write("in/sub/b.md", "bbb")
        out = self.files / "out"
        self.write("out/copy-a.txt", "taken")
        result = self.run_script("file", "files/copy_to_dir", "main", {
            "input_paths": [str(self.files / "in")], "output_dir": str(out), "prefix": "copy-"})
        by_src = {r["src_path"]: r for r in result["path_results"]}
        self.assertEqual(by_src[a]["dest_paths"], [str(out / "copy-a-1.txt")])
        self.assertEqual(by_src[b]["dest_paths"], [str(out / "copy-b.md")])
        self.assertEqual(result["counter"]["file_ok"], 2)
        self.assertEqual((out / "copy-a.txt").read_text(), "taken")  # never replaced
        self.assertEqual((out / "copy-a-1.txt").read_text(), "aaa")
        self.assertEqual((out / "copy-b.md").read_text(), "bbb")

        refused = self.run_script("file", "files/copy_to_dir", "main", {
            "input_paths": [a], "output_dir": str(out), "prefix": "../x"})
        self.assertEqual(refused["status"], "error")
        self.assertFalse((self.files / "x-a.txt").exists())

    def test_rename_with_a_pattern(self):
        x = self.write("x.txt")
        y = self.write("y.tar.gz")
        d = self.files / "d.2020"
        d.mkdir()
        self.write("taken-03.txt")
        params = {"input_paths": [x, y, str(d)], "pattern": "{stem}-{index}", "start": 1, "digits": 2}

        preview = self.run_script("file", "files/rename", "main", params)  # preview by default
        self.assertTrue(preview["dry_run"])
        self.assertEqual([(r["dest_paths"], r["message"]) for r in preview["path_results"]],
                         [([str(self.files / "x-01.txt")], PREVIEW), ([str(self.files / "y.tar-02.gz")], PREVIEW),
                          ([str(self.files / "d.2020-03")], PREVIEW)])
        self.assertTrue(os.path.exists(x))

        result = self.run_script("file", "files/rename", "main", {**params, "dry_run": False})
        self.assertEqual([(r["status"], r["message"]) for r in result["path_results"]], [("ok", "")] * 3)
        self.assertEqual(result["counter"]["dir_ok"], 1)
        self.assertTrue((self.files / "x-01.txt").exists() and (self.files / "d.2020-03").is_dir())
        self.assertFalse(os.path.exists(x))

        # A name that would leave the folder, or replace another file, is refused.
        z = self.write("z.txt")
        refused = self.run_script("file", "files/rename", "main", {
            "input_paths": [z, str(self.files / "x-01.txt")], "pattern": "../{stem}", "start": 1, "dry_run": False})
        self.assertEqual([r["status"] for r in refused["path_results"]], ["error", "error"])
        taken = self.run_script("file", "files/rename", "main", {"input_paths": [z], "pattern": "taken-{index}", "start": 3,
                                                            "digits": 2, "dry_run": False})
        self.assertEqual(taken["path_results"][0]["status"], "error")
        self.assertEqual((self.files / "taken-03.txt").read_text(), "x")
        self.assertTrue(os.path.exists(z))

    def test_rename_with_a_regular_expression(self):
        a = self.write("r/IMG_0042.jpeg")
        b = self.write("r/IMG_7.png")
        other = self.write("r/notes.txt")
        params = {"input_paths": [a, b, other], "pattern": r"^IMG_(\d+)[.](\w+)$", "new_name": "photo-{1}.{2}"}
        preview = self.run_script("file", "files/rename_regex", "main", {**params, "dry_run": True})
        self.assertTrue(preview["dry_run"])
        self.assertEqual([(r["status"], r["dest_paths"], r["message"]) for r in preview["path_results"]],
                         [("ok", [str(self.files / "r/photo-0042.jpeg")], PREVIEW),
                          ("ok", [str(self.files / "r/photo-7.png")], PREVIEW),
                          ("ignored", [], "The name does not match the expression")])
        self.assertTrue(os.path.exists(a))

        result = self.run_script("file", "files/rename_regex", "main", {**params, "dry_run": False})
        self.assertEqual([(r["status"], r["message"]) for r in result["path_results"]][:2], [("ok", "")] * 2)
        self.assertEqual(result["path_results"][2]["status"], "ignored")
        self.assertEqual(sorted(os.listdir(self.files / "r")), ["notes.txt", "photo-0042.jpeg", "photo-7.png"])

        # The dialect is the back end's: a look-around is refused for the whole task,
        # and a group that took no part in the match fails that path alone.
        refused = self.run_script("file", "files/rename_regex", "main", {
            "input_paths": [other], "pattern": "(?=n)notes", "new_name": "x", "dry_run": False})
        self.assertEqual(refused["status"], "error")
        self.assertIn("look-around", refused["message"])
        unset = self.run_script("file", "files/rename_regex", "main", {
            "input_paths": [other], "pattern": "(notes)|(x)", "new_name": "{2}.txt", "dry_run": False})
        self.assertEqual(unset["path_results"][0]["status"], "error")
        escape = self.run_script("file", "files/rename_regex", "main", {
            "input_paths": [other], "pattern": "(notes)", "new_name": "../{1}", "dry_run": False})
        self.assertEqual(escape["path_results"][0]["status"], "error")
        self.assertTrue(os.path.exists(other))

    def test_clear_by_pattern_preview_agrees_with_the_run(self):
        root = self.files / "clear"
        for name in ("a.tmp", "keep.txt", "sub/b.tmp", "cache/c.txt"):
            self.write(f"clear/{name}")
        outside = self.write("outside/o.tmp")
        os.symlink(self.files / "outside", root / "link-to-outside")
        params = {"input_paths": [str(root)], "name_pattern": "[.]tmp$", "path_pattern": "/cache/"}
        preview = self.run_script("file", "files/clear_pattern", "main", params)  # preview by default
        self.assertTrue(preview["dry_run"])
        listed = sorted(r["src_path"] for r in preview["path_results"] if r["status"] == "ok")
        self.assertEqual(listed, sorted(str(root / n) for n in ("a.tmp", "cache/c.txt", "sub/b.tmp")))
        self.assertEqual({r["message"] for r in preview["path_results"]}, {PREVIEW})
        self.assertTrue((root / "a.tmp").exists())

        result = self.run_script("file", "files/clear_pattern", "main", {**params, "dry_run": False})
        removed = sorted(r["src_path"] for r in result["path_results"] if r["status"] == "ok")
        self.assertEqual(removed, listed)
        self.assertFalse(any((root / n).exists() for n in ("a.tmp", "cache/c.txt", "sub/b.tmp")))
        self.assertTrue((root / "keep.txt").exists() and (root / "sub").is_dir() and os.path.exists(outside))

        nothing = self.run_script("file", "files/clear_pattern", "main", {"input_paths": [str(root)]})
        self.assertEqual(nothing["status"], "error")
        bad = self.run_script("file", "files/clear_pattern", "main", {"input_paths": [str(root)], "name_pattern": "("})
        self.assertEqual(bad["status"], "error")
        self.assertTrue(bad["message"].startswith("pattern error: "), bad["message"])

    def test_split_then_join_gives_back_the_bytes(self):
        data = self.files / "big.bin"
        data.write_bytes(bytes(range(256)) * 10000)  # 2,560,000 bytes
        split = self.run_script("file", "files/split", "main", {"input_paths": [str(data)], "chunk_mib": 1})
        self.assertEqual(split["path_results"][0]["status"], "ok", split["path_results"])
        parts = split["path_results"][0]["dest_paths"]
        self.assertEqual([os.path.basename(p) for p in parts], ["big.bin.001", "big.bin.002", "big.bin.003"])
        original = data.read_bytes()
        data.unlink()
        joined = self.run_script("file", "files/join", "main", {"input_paths": [parts[0], parts[1]]})
        self.assertEqual([r["status"] for r in joined["path_results"]], ["ok", "ignored"])
        self.assertEqual(joined["path_results"][0]["dest_paths"], [str(data)])
        self.assertEqual(data.read_bytes(), original)
        folder = self.run_script("file", "files/split", "main", {"input_paths": [str(self.files)], "chunk_mib": 1})
        self.assertEqual(folder["path_results"][0]["status"], "ignored")

    def test_delete_to_the_trash(self):
        doomed = self.write("doomed.txt")
        folder = self.files / "dir"
        folder.mkdir()
        missing = str(self.files / "missing.txt")
        unconfirmed = self.run_script("file", "files/delete", "main", {"input_paths": [doomed]})
        self.assertEqual(unconfirmed["status"], "error")
        self.assertEqual(unconfirmed["message"], "Nothing was moved: the move to the Trash was not confirmed")
        self.assertTrue(os.path.exists(doomed))

        result = self.run_script("file", "files/delete", "main", {"input_paths": [doomed, str(folder), missing], "confirm": True})
        self.assertEqual([r["status"] for r in result["path_results"]], ["ok", "ok", "ignored"])
        self.assertFalse(os.path.exists(doomed) or folder.exists())
        trash = self.box.data / "Trash" / "files"
        self.assertEqual(sorted(p.name for p in trash.iterdir()), ["dir", "doomed.txt"])

    def test_count_files_and_sizes(self):
        a = self.write("c/a.txt", "12345")
        result = self.run_script("file", "files/count.files", "main", {"input_paths": [str(self.files / "c")]})
        self.assertEqual(result["status"], "ok", result["message"])
        self.assertEqual(result["output"]["total"]["file_quantity"], 1)
        self.assertEqual(result["output"]["total"]["file_size_sum"], 5)
        missing = self.run_script("file", "files/count.files", "main", {"input_paths": [str(self.files / "nope")]})
        self.assertEqual(missing["status"], "error")
        self.assertEqual(missing["message"], f'No such file or directory (os error 2): "{self.files / "nope"}"')
        self.assertTrue(os.path.exists(a))

    def test_optimise_png_in_place_and_into_a_folder(self):
        suite = pathlib.Path(__file__).resolve().parents[1] / "data" / "pngsuite" / "png"
        a = self.files / "in" / "a.png"
        b = self.files / "in" / "sub" / "b.PNG"
        b.parent.mkdir(parents=True)
        shutil.copyfile(suite / "basn6a16.png", a)
        shutil.copyfile(suite / "basn2c08.png", b)
        self.write("in/notes.txt", "not an image")
        self.write("in/broken.png", "not a png")
        out = self.files / "out"
        self.write("out/a.png", "taken")
        sizes = {p: p.stat().st_size for p in (a, b)}

        copies = self.run_script("file", "files/image.png_optimize", "main", {
            "input_paths": [str(self.files / "in")], "in_place": False, "output_dir": str(out)})
        rows = {r["src_path"]: r for r in copies["path_results"]}
        self.assertEqual(sorted(rows), sorted([str(a), str(b), str(self.files / "in" / "broken.png")]))
        self.assertEqual(rows[str(a)]["dest_paths"], [str(out / "a-1.png")])
        self.assertEqual(rows[str(b)]["dest_paths"], [str(out / "b.PNG")])
        self.assertEqual(rows[str(self.files / "in" / "broken.png")]["status"], "error")
        self.assertEqual((out / "a.png").read_text(), "taken")
        self.assertEqual(a.stat().st_size, sizes[a])  # the originals stay
        after = (out / "a-1.png").stat().st_size
        self.assertLess(after, sizes[a])
        percent = round((after - sizes[a]) * 1000 / sizes[a]) / 10
        self.assertRegex(rows[str(a)]["message"], r"^\d+(\.\d)?\s(B|KB) → \d+(\.\d)?\s(B|KB) \(" + str(percent) + r"%\)$")

        in_place = self.run_script("file", "files/image.png_optimize", "main", {"input_paths": [str(a)], "in_place": True})
        self.assertEqual(in_place["path_results"][0]["dest_paths"], [str(a)])
        self.assertEqual(a.stat().st_size, after)
        self.assertEqual(sorted(p.name for p in a.parent.iterdir()), ["a.png", "broken.png", "notes.txt", "sub"])

        no_folder = self.run_script("file", "files/image.png_optimize", "main", {"input_paths": [str(a)], "in_place": False})
        self.assertEqual(no_folder["status"], "error")

    def test_svg_to_png_into_a_folder(self):
        drawing = '<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20"><rect width="30" height="20"/></svg>'
        a = self.write("in/a.svg", drawing)
        bad = self.write("in/sub/bad.svg", "not xml")
        self.write("in/readme.txt")
        out = self.files / "out"
        self.write("out/a.png", "taken")
        result = self.run_script("file", "files/image.svg_to_png", "main", {
            "input_paths": [str(self.files / "in")], "output_dir": str(out), "width": 60, "height": 0})
        rows = {r["src_path"]: r for r in result["path_results"]}
        self.assertEqual(sorted(rows), [a, bad])
        self.assertEqual(rows[a]["dest_paths"], [str(out / "a-1.png")])
        self.assertEqual(rows[bad]["status"], "error")
        png = (out / "a-1.png").read_bytes()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", png[16:24]), (60, 20))
        self.assertEqual((out / "a.png").read_text(), "taken")

    def test_image_to_svg_into_a_folder(self):
        (self.files / "in" / "sub").mkdir(parents=True)
        square = Image.new("RGB", (20, 20), (255, 255, 255))
        square.paste((0, 0, 0), (5, 5, 15, 15))
        square.save(self.files / "in" / "a.png")
        broken = self.write("in/sub/broken.png", "not a png")
        notes = self.write("in/notes.txt")
        out = self.files / "out"
        self.write("out/a.svg", "taken")
        a = str(self.files / "in" / "a.png")
        for colourful, name, fills in ((True, "a-1.svg", ['fill="#FFFFFF"', 'fill="#000000"']),
                                       (False, "a-2.svg", ['fill="#000000"'])):
            result = self.run_script("file", "files/image.to_svg", "main", {
                "input_paths": [str(self.files / "in")], "output_dir": str(out), "color_colorful": colourful})
            rows = {r["src_path"]: r for r in result["path_results"]}
            self.assertEqual(sorted(rows), sorted([a, broken, notes]))
            self.assertEqual((rows[notes]["status"], rows[broken]["status"]), ("ignored", "error"))
            self.assertEqual(rows[a]["dest_paths"], [str(out / name)])
            svg = (out / name).read_text()
            self.assertEqual([f for f in svg.split() if f.startswith("fill=")], fills)
        self.assertEqual((out / "a.svg").read_text(), "taken")

    def test_image_to_svg_beside_each_image_unless_a_folder_is_chosen(self):
        square = Image.new("RGB", (20, 20), (255, 255, 255))
        square.paste((0, 0, 0), (5, 5, 15, 15))
        for name in ("one/a.png", "two/b.png", "two/deeper/c.png"):
            (self.files / name).parent.mkdir(parents=True, exist_ok=True)
            square.save(self.files / name)
        one, two = self.files / "one", self.files / "two"
        svgs = lambda: sorted(str(p.relative_to(self.files)) for p in self.files.rglob("*.svg"))
        beside = ["one/a.svg", "two/b.svg", "two/deeper/c.svg"]

        def trace(selection, given, told, expected):
            params = {"input_paths": selection, "output_dir": given}
            if told is not None:
                params["@save_to_is_default"] = told
            result = self.run_script("file", "files/image.to_svg", "main", params)
            self.assertEqual(sorted(d for r in result["path_results"] for d in r["dest_paths"]),
                             [str(self.files / svg) for svg in svgs()], result)
            self.assertEqual([r["status"] for r in result["path_results"]], ["ok"] * 3)
            self.assertEqual(svgs(), expected, (given, told))
            for svg in self.files.rglob("*.svg"):
                svg.unlink()

        # The form's default folder: that of the first selected file, or the first selected folder. The form
        # says whether Save to was left at it; a form that does not say is read by comparing the folder.
        for first, selection in ((one / "a.png", [str(one / "a.png"), str(two)]),
                                 (one, [str(one), str(two / "b.png"), str(two / "deeper")])):
            default = str(first.parent if first.is_file() else first)
            for given in (default, default + "/"):
                trace(selection, given, None, beside)
            trace(selection, default, True, beside)
            # Typed or chosen, the same folder collects them all.
            trace(selection, default, False, ["one/a.svg", "one/b.svg", "one/c.svg"])
        # A folder the user chose collects them all.
        for told in (None, False):
            trace([str(one / "a.png"), str(two)], str(self.files / "chosen"), told,
                  ["chosen/a.svg", "chosen/b.svg", "chosen/c.svg"])

    def test_unpack_zip_archives_into_folders_of_their_own(self):
        import zipfile
        for name, members in [("in/photos.zip", {"a.txt": "A", "sub/b.txt": "B"}), ("in/more/Docs.ZIP", {"c.txt": "C"}),
                              ("in/broken.zip", None)]:
            path = self.files / name
            path.parent.mkdir(parents=True, exist_ok=True)
            if members is None:
                path.write_text("not an archive")
                continue
            with zipfile.ZipFile(path, "w") as z:
                for member, text in members.items():
                    z.writestr(member, text)
        self.write("in/notes.txt")
        out = self.files / "out"
        self.write("out/photos/kept.txt", "already here")

        result = self.run_script("file", "files/unzip", "main", {"input_paths": [str(self.files / "in")], "output_dir": str(out)})
        by_src = {os.path.relpath(r["src_path"], self.files): r for r in result["path_results"]}
        self.assertEqual(by_src["in/photos.zip"]["dest_paths"], [str(out / "photos-1")])
        self.assertEqual(by_src["in/more/Docs.ZIP"]["dest_paths"], [str(out / "Docs")])
        self.assertEqual(by_src["in/notes.txt"]["status"], "ignored")
        self.assertEqual(by_src["in/broken.zip"]["status"], "error")
        self.assertIn("Could not find central directory end", by_src["in/broken.zip"]["message"])
        self.assertEqual((out / "photos-1" / "sub" / "b.txt").read_text(), "B")
        self.assertEqual((out / "Docs" / "c.txt").read_text(), "C")
        self.assertEqual(sorted(os.listdir(out / "photos")), ["kept.txt"])  # never unpacked into

    @unittest.skipUnless(shutil.which("exiftool") and importlib.util.find_spec("PIL"), "needs exiftool and python3-pil")
    def test_rename_photos_by_date_taken(self):
        from test_exif import heif_with_exif, tiff_block_of
        photos = self.files / "photos"
        photos.mkdir()
        from PIL import Image
        blank = self.files / "blank.jpg"
        Image.new("RGB", (8, 8), (10, 20, 30)).save(blank)
        blank_jpeg = blank.read_bytes()
        for name, date in [("a.jpg", "2023:07:14 10:11:12"), ("b.JPG", "2023:07:14 10:11:12"), ("c.jpg", None),
                           ("d.jpg", "    :  :     :  :  ")]:
            (photos / name).write_bytes(blank_jpeg)
            if date:
                subprocess.run(["exiftool", "-q", "-overwrite_original", f"-DateTimeOriginal#={date}", str(photos / name)],
                               check=True)
        (photos / "e.heic").write_bytes(heif_with_exif(tiff_block_of(photos / "a.jpg")))
        (photos / "2023-07-14_10-11-12.jpg").write_bytes(blank_jpeg)  # the first name is taken
        (photos / "notes.txt").write_text("x")

        def run(dry_run):
            result = self.run_script("file", "files/rename_by_date", "main", {"input_paths": [str(photos)], "dry_run": dry_run})
            return {os.path.basename(r["src_path"]): (r["status"], [os.path.basename(d) for d in r["dest_paths"]], r["message"])
                    for r in result["path_results"]}

        # Photos without a date (no EXIF at all, or a blank date) are left alone, with a plain reason.
        expected = {"a.jpg": ("ok", ["2023-07-14_10-11-12-1.jpg"], ""), "b.JPG": ("ok", ["2023-07-14_10-11-12.JPG"], ""),
                    "e.heic": ("ok", ["2023-07-14_10-11-12.heic"], ""), "c.jpg": ("ignored", [], "No date taken"),
                    "d.jpg": ("ignored", [], "No date taken"), "notes.txt": ("ignored", [], ""),
                    "2023-07-14_10-11-12.jpg": ("ignored", [], "No date taken")}
        previewed = {name: (status, dests, PREVIEW if status == "ok" else message)
                     for name, (status, dests, message) in expected.items()}
        before = sorted(os.listdir(photos))
        self.assertEqual(run(None), previewed)  # preview by default
        self.assertEqual(sorted(os.listdir(photos)), before)
        self.assertEqual(run(False), expected)
        self.assertEqual(sorted(os.listdir(photos)), sorted(["2023-07-14_10-11-12-1.jpg", "2023-07-14_10-11-12.JPG",
                                                             "2023-07-14_10-11-12.heic", "c.jpg", "d.jpg", "notes.txt",
                                                             "2023-07-14_10-11-12.jpg"]))

    def test_exiftool_version_and_install(self):
        no_program = self.box.env(PATH=str(self.box.root / "nothing-here"))
        self.assertEqual(self.run_script("tool", "executables/exiftool", "get_version", env=no_program)["output"],
                         {"version": ""})
        bin_dir = self.box.root / "bin"
        bin_dir.mkdir()
        fake = bin_dir / "exiftool"
        fake.write_text("#!/bin/sh\necho 12.57\n")
        fake.chmod(0o755)
        env = self.box.env(PATH=f"{bin_dir}:{os.environ['PATH']}")
        self.assertEqual(self.run_script("tool", "executables/exiftool", "get_version", env=env)["output"],
                         {"version": "12.57"})
        install = self.run_script("tool", "executables/exiftool", "install")
        self.assertEqual(install["status"], "error")
        self.assertIn("libimage-exiftool-perl", install["message"])

    def test_model_version_and_failed_install(self):
        model = self.box.app_data / "models" / "briaai_rmbg" / "model.onnx"
        self.assertEqual(self.run_script("tool", "models/briaai_rmbg", "get_version")["output"], {"version": ""})
        install = self.run_script("tool", "models/briaai_rmbg", "install", env=self.box.env(https_proxy="http://127.0.0.1:9"))
        self.assertEqual(install["status"], "error")
        self.assertFalse(model.exists())  # nothing half-downloaded counts as installed
        temp = self.box.app_data / ".temp"
        self.assertEqual(list(temp.iterdir()) if temp.exists() else [], [])
        model.parent.mkdir(parents=True, exist_ok=True)
        model.write_bytes(b"onnx")
        self.assertEqual(self.run_script("tool", "models/briaai_rmbg", "get_version")["output"], {"version": "1.4"})

    def test_model_installed_from_the_release_server(self):
        # The shipped catalogue as the per-version folder, its model address
        # pointing at a loopback HTTPS server.
        catalogue = self.box.app_data / "functions" / "v0.7"
        shutil.copytree(SHIPPED, catalogue)
        served = self.box.root / "served"
        served.mkdir()
        (served / "model.onnx").write_bytes(plane_model(bands_plane()))
        with TestServer(served) as server:
            entry = catalogue / "models" / "briaai_rmbg" / "config.json"
            config = json.loads(entry.read_text())
            config["bin"]["installation"]["download"]["url"] = server.url + "/model.onnx"
            entry.write_text(json.dumps(config))
            env = self.box.env(QUILLMARSH_HTTP_CA_BUNDLE=server.ca_file)
            install = self.run_script("tool", "models/briaai_rmbg", "install", env=env)
        self.assertEqual(install["status"], "ok", install)
        model = self.box.app_data / "models" / "briaai_rmbg" / "model.onnx"
        self.assertEqual(model.read_bytes(), (served / "model.onnx").read_bytes())
        self.assertEqual(self.run_script("tool", "models/briaai_rmbg", "get_version")["output"], {"version": "1.4"})

    def test_remove_backgrounds_into_a_folder(self):
        model = self.box.app_data / "models" / "briaai_rmbg" / "model.onnx"
        model.parent.mkdir(parents=True)
        model.write_bytes(plane_model(bands_plane()))
        pictures = self.files / "pictures"
        (pictures / "sub").mkdir(parents=True)
        Image.new("RGB", (30, 30), (10, 20, 30)).save(pictures / "a.png")
        Image.new("RGB", (30, 30), (10, 20, 30)).save(pictures / "sub" / "b.jpeg")
        self.write("pictures/notes.txt")
        out = self.files / "out"
        params = {"input_paths": [str(pictures)], "output_dir": str(out)}

        result = self.run_script("file", "files/image.remove_background", "main", params)
        rows = {os.path.basename(r["src_path"]): r for r in result["path_results"]}
        self.assertEqual(rows["a.png"]["dest_paths"], [str(out / "a-no-background.png")])
        self.assertEqual(rows["b.jpeg"]["dest_paths"], [str(out / "b-no-background.png")])
        self.assertEqual((rows["notes.txt"]["status"], rows["notes.txt"]["message"]), ("ignored", "Not a supported picture"))
        with Image.open(out / "a-no-background.png") as cut:
            self.assertEqual((cut.mode, cut.size), ("RGBA", (30, 30)))
            self.assertEqual(cut.getpixel((15, 1)), (10, 20, 30, 0))
            self.assertEqual(cut.getpixel((15, 28)), (10, 20, 30, 255))

        again = self.run_script("file", "files/image.remove_background", "main", params)
        self.assertIn([str(out / "a-no-background-1.png")], [r["dest_paths"] for r in again["path_results"]])

        # Left at the form's default (the first picture's folder), each result goes beside its own picture;
        # the same folder typed or chosen collects them all.
        selection = [str(pictures / "a.png"), str(pictures / "sub")]
        for told, expected in ((None, [pictures / "a-no-background.png", pictures / "sub" / "b-no-background.png"]),
                               (True, [pictures / "a-no-background.png", pictures / "sub" / "b-no-background.png"]),
                               (False, [pictures / "a-no-background.png", pictures / "b-no-background.png"])):
            params = {"input_paths": selection, "output_dir": str(pictures)}
            if told is not None:
                params["@save_to_is_default"] = told
            done = self.run_script("file", "files/image.remove_background", "main", params)
            self.assertEqual(sorted(d for r in done["path_results"] for d in r["dest_paths"]),
                             sorted(map(str, expected)), told)
            for made in expected:
                made.unlink()

        model.unlink()
        missing = self.run_script("file", "files/image.remove_background", "main", params)
        row = next(r for r in missing["path_results"] if r["src_path"].endswith("a.png"))
        self.assertEqual(row["status"], "error")
        self.assertEqual(row["message"], "Tool `tool.model.briaai_rmbg` not available, please install it first.")


if __name__ == "__main__":
    unittest.main()
