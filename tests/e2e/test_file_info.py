"""The file information view in the real window: a photo, a folder, the
metadata tool's hint, and a path removed after it was selected."""
import os
import unittest

import qm_window
from PIL import Image
from test_main_road import CLICK, WindowSteps

display = None
setUpModule, tearDownModule = qm_window.display_for_module(globals())


class FileInfoTest(WindowSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.make_files("qm-info-", {"album/notes.txt": "x" * 1500, "gone.txt": "soon removed"})
        exif = Image.Exif()
        exif[0x010F] = "Quillmarsh Camera"  # Make
        Image.new("RGB", (64, 48), (90, 140, 200)).save(os.path.join(cls.files, "album", "photo.jpeg"), exif=exif)
        cls.win = qm_window.Window(display, env={"QUILLMARSH_TEST_DROP": "1"})

    def open_info(self, path):
        self.win.driver.execute_script(CLICK, self.path_button(path, "path-info"))

    def dialog_text(self):
        return self.wait("return document.querySelector('.file-info')?.innerText;")

    def close_dialog(self):
        self.press_escape(".file-info")

    def test_information_of_a_photo_a_folder_and_a_removed_file(self):
        album = os.path.join(self.files, "album")
        photo = os.path.join(album, "photo.jpeg")
        notes = os.path.join(album, "notes.txt")
        gone = os.path.join(self.files, "gone.txt")
        self.wait("return !!document.querySelector('[data-action=landing-files]');")
        self.drop([photo, notes, album, gone])
        self.wait("return document.querySelectorAll('.path-rows [data-path]').length === 4;")

        self.open_info(notes)
        text = self.dialog_text()
        self.assertIn("notes.txt", text)
        self.assertIn("1.5 KB ( 1500 bytes )", text)
        self.assertIn("Modified:", text)
        self.close_dialog()

        self.open_info(photo)
        text = self.dialog_text()
        self.assertIn("photo.jpeg", text)
        self.assertIn("File", text)
        self.shot("file-info-photo")
        self.close_dialog()

        self.open_info(album)
        text = self.dialog_text()
        self.assertIn("Folder", text)
        self.assertNotIn("bytes", text)
        self.assertNotIn("JPEG", text)  # never described by the photo inside it
        self.shot("file-info-folder")
        self.close_dialog()

        os.remove(gone)
        self.open_info(gone)
        self.wait("return [...document.querySelectorAll('[role=status]')].some((t) => t.textContent.includes('File not found'));")
        # no dialog (one still closing from before is gone within a second)
        self.wait("return !document.querySelector('.file-info');", limit=5)

        # The Tools page found the metadata tool missing: the view says where to get it.
        self.win.driver.execute_script(
            "window.app.tools.items['tool.exe.exiftool'] = {...window.app.tools.items['tool.exe.exiftool'], available: false};")
        self.open_info(album)
        self.wait("return !!document.querySelector('.file-info .exiftool-hint');")
        self.click(".file-info .exiftool-hint a")
        self.wait("return location.pathname === '/tools';")


if __name__ == "__main__":
    unittest.main()
