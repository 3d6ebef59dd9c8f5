"""Background removal through the router with tiny models of known answers:
the mask's normalisation, both resizes and the alpha checked exactly; the
model's contract checked; the tool missing; a failed load tried again."""

import json
import subprocess

import numpy as np
from PIL import Image

from qm import QM_INVOKE, SandboxCase, action_call, invoke
from rmbg_models import bands_plane, plane_model, red_model

TOOL = "tool.model.briaai_rmbg"


class RemoveBackgroundTest(SandboxCase):
    def setUp(self):
        super().setUp()
        self.model = self.box.app_data / "models" / "briaai_rmbg" / "model.onnx"
        self.model.parent.mkdir(parents=True)

    def session(self):
        """One qm-invoke process with the tools loaded; call(params) answers one removal."""
        proc = subprocess.Popen([str(QM_INVOKE), "--keep-path"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, env=self.box.env())
        self.addCleanup(lambda: (proc.stdin.close(), proc.wait(timeout=60), proc.stdout.close()))

        def send(request):
            proc.stdin.write(json.dumps(request) + "\n")
            proc.stdin.flush()
            return json.loads(proc.stdout.readline())

        send(action_call("load.tools"))
        return lambda params: send(invoke("file.image.remove_background", params))

    def picture(self, name, array, mode="RGBA"):
        path = self.files / name
        Image.fromarray(np.asarray(array, dtype=np.uint8), mode).save(path)
        return str(path)

    def removed(self, answer):
        self.assertIn("ok", answer, answer)
        path = json.loads(answer["ok"])["content"]
        return path, np.asarray(Image.open(path))

    def test_bands_stretch_to_alpha_through_both_resizes(self):
        # 0.2, 0.5, 0.8 give alpha 0, 127 (127.5 truncated) and 255; a 2048 x 512
        # picture goes through the 1024 square and comes back at its own size.
        self.model.write_bytes(plane_model(bands_plane()))
        colours = np.zeros((512, 2048, 4), dtype=np.uint8)
        colours[..., 0] = np.arange(2048) % 256
        colours[..., 1] = 200
        colours[..., 3] = 255
        source = self.picture("wide.png", colours)
        call = self.session()
        path, out = self.removed(call({"input_file": source, "output_file": str(self.files / "out" / "wide.jpg")}))
        self.assertEqual(path, str(self.files / "out" / "wide.png"))
        self.assertEqual(out.shape, (512, 2048, 4))
        np.testing.assert_array_equal(out[..., :3], colours[..., :3])  # colour untouched
        for row, alpha in ((20, 0), (256, 127), (490, 255)):
            self.assertTrue((out[row, :, 3] == alpha).all(), (row, np.unique(out[row, :, 3])))

    def test_transparent_input_reaches_the_model_as_black(self):
        # The model answers the red channel it sees: opaque white is the
        # largest value, transparent white arrives as black, the smallest.
        self.model.write_bytes(red_model())
        pixels = np.full((64, 64, 4), 255, dtype=np.uint8)
        pixels[:, 32:, 3] = 0
        call = self.session()
        _, out = self.removed(call({"input_file": self.picture("half.png", pixels), "output_file": str(self.files / "o.png")}))
        self.assertTrue((out[:, :30, 3] == 255).all())
        self.assertTrue((out[:, 34:, 3] == 0).all())
        self.assertTrue((out[..., :3] == 255).all())

    def test_small_deep_and_constant_images(self):
        self.model.write_bytes(plane_model(np.full((1024, 1024), 0.3)))
        call = self.session()
        deep = self.files / "deep.png"
        Image.fromarray(np.full((3, 5), 40000, dtype=np.uint16), "I;16").save(deep)
        cases = [
            ("one.png", self.picture("one.png", [[[10, 20, 30, 255]]]), (1, 1, 4)),
            ("deep.png", str(deep), (3, 5, 4)),
        ]
        for name, source, shape in cases:
            with self.subTest(name):
                _, out = self.removed(call({"input_file": source, "output_file": str(self.files / "c" / name)}))
                self.assertEqual(out.shape, shape)
                self.assertEqual(out.dtype, np.uint8)
                self.assertTrue((out[..., 3] == 0).all())  # a constant answer hides everything

    def test_a_model_outside_the_contract_is_an_error(self):
        source = self.picture("p.png", np.full((8, 8, 4), 255))
        cases = [
            ("too small", plane_model(np.zeros(1024 * 1024), shape=(1, 1, 2048, 512)), "shape [1, 1, 2048, 512]"),
            ("three dimensions", plane_model(np.zeros(1024 * 1024), shape=(1, 1024, 1024)), "shape [1, 1024, 1024]"),
            ("doubles", plane_model(np.zeros(1024 * 1024), dtype=np.float64), "not a float tensor"),
            ("no output", plane_model(np.zeros(1024 * 1024), output_name="mask"), 'no output named "output"'),
        ]
        for name, model, text in cases:
            with self.subTest(name):
                self.model.write_bytes(model)
                answer = self.session()({"input_file": source, "output_file": str(self.files / "x.png")})
                self.assertIn("err", answer)
                self.assertTrue(answer["err"].startswith("Failed to remove background: "), answer)
                self.assertIn(text, answer["err"])
                self.assertFalse((self.files / "x.png").exists())

    def test_tool_missing_and_a_failed_load_tried_again(self):
        source = self.picture("p.png", np.full((4, 4, 4), 255))
        call = self.session()
        params = {"input_file": source, "output_file": str(self.files / "r.png")}
        self.model.parent.rmdir()
        self.assertEqual(call(params), {"err": f"Tool `{TOOL}` not available, please install it first."})
        self.model.parent.mkdir()
        self.model.write_bytes(b"not a model")
        broken = call(params)
        self.assertIn("err", broken)
        self.assertNotIn("Failed to remove background", broken["err"])  # the load failed, not the run
        self.model.write_bytes(plane_model(bands_plane()))
        self.removed(call(params))  # the same process loads the model now
        self.model.write_bytes(b"replaced")  # the loaded model stays in use
        self.removed(call(params))
        self.assertEqual(self.box.log_text().count(f"AI Model loaded: {TOOL}"), 1)

    def test_refused_paths(self):
        self.model.write_bytes(plane_model(bands_plane()))
        call = self.session()
        source = self.picture("p.png", np.full((4, 4, 4), 255))
        missing = str(self.files / "missing.png")
        self.assertEqual(call({"input_file": missing, "output_file": str(self.files / "o.png")}),
                         {"err": f"File does not exist: {missing}"})
        answer = call({"input_file": source + "\u0000.txt", "output_file": str(self.files / "o.png")})
        self.assertIn("err", answer)
        self.assertFalse((self.files / "o.png").exists())


if __name__ == "__main__":
    import unittest
    unittest.main()
