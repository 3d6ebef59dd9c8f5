#!/usr/bin/python3
"""Tracing benchmark: our tracer (build/bench/image_trace_bench) against the
peer (@neplex/vectorizer, installed here by `npm install`) on photographs,
screenshots and logos at 1024 pixels on the longer side, in colour and in
black and white, in one run.

For each image and mode it prints the median times, their ratio (ours / peer)
and the mean pixel difference between the input and each SVG rendered back
with librsvg (rsvg-convert), both over white, in 0..255 per channel. In black
and white the input is its ink image (red below 128 black, the rest white).

Usage: bench/trace/compare.py [--build BUILD_DIR] [--reps N] [--work DIR]
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
JXL = pathlib.Path("/usr/share/libjxl-testdata")

PHOTOS = [
    ("photo-flower", JXL / "jxl/flower/flower.png"),
    ("photo-cat", JXL / "external/wesaturate/500px/cvo9xd_keong_macan_srgb8.png"),
    ("photo-people", JXL / "external/wesaturate/500px/tmshre_riaphotographs_srgb8.png"),
    ("photo-street", JXL / "external/wesaturate/500px/u76c0g_bliznaca_srgb8.png"),
]
LOGOS = [
    ("logo-gvim", pathlib.Path("/usr/share/icons/hicolor/scalable/apps/gvim.svg")),
    ("logo-debian", pathlib.Path("/usr/share/pixmaps/debian-logo.png")),
]


def at_1024(img):
    w, h = img.size
    k = 1024 / max(w, h)
    return img.resize((max(1, round(w * k)), max(1, round(h * k))), Image.LANCZOS)


def screenshot(seed):
    """A window-like picture: bars, buttons, lists of text, an icon grid."""
    rng = np.random.default_rng(seed)
    img = Image.new("RGBA", (1024, 768), (246, 246, 248, 255))
    d = ImageDraw.Draw(img)
    font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    font = ImageFont.truetype(font_path, 15) if os.path.exists(font_path) else ImageFont.load_default()
    big = ImageFont.truetype(font_path, 26) if os.path.exists(font_path) else font
    d.rectangle([0, 0, 1024, 48], fill=(36, 41, 56, 255))
    d.text((20, 10), "Quillmarsh  -  Files", font=big, fill=(240, 240, 240, 255))
    d.rectangle([0, 48, 220, 768], fill=(228, 231, 238, 255))
    words = "copy rename trace image folder count size report export archive photo png jpeg svg".split()
    for i in range(18):
        y = 70 + i * 36
        d.rounded_rectangle([12, y, 208, y + 28], 6, fill=(255, 255, 255, 255) if i % 3 else (70, 120, 220, 255))
        d.text((24, y + 5), " ".join(rng.choice(words, 2)), font=font, fill=(30, 30, 30, 255) if i % 3 else (255, 255, 255, 255))
    for r in range(12):
        y = 80 + r * 34
        d.line([240, y + 30, 1000, y + 30], fill=(210, 210, 215, 255))
        d.text((250, y + 6), " ".join(rng.choice(words, 6)), font=font, fill=(40, 40, 40, 255))
        d.text((860, y + 6), f"{rng.integers(1, 999)} KB", font=font, fill=(110, 110, 120, 255))
    for i in range(8):
        x = 250 + i * 92
        c = tuple(int(v) for v in rng.integers(40, 230, 3)) + (255,)
        d.ellipse([x, 520, x + 64, 584], fill=c)
        d.rounded_rectangle([x, 600, x + 80, 640], 8, fill=(70, 120, 220, 255))
        d.text((x + 12, 610), "Run", font=font, fill=(255, 255, 255, 255))
    return img


def prepare(work):
    images = []
    for name, path in PHOTOS:
        if path.exists():
            images.append((name, at_1024(Image.open(path).convert("RGBA"))))
    for name, path in LOGOS:
        if not path.exists():
            continue
        if path.suffix == ".svg":
            png = work / f"{name}.png"
            subprocess.run(["rsvg-convert", "-w", "1024", "-o", str(png), str(path)], check=True)
            images.append((name, at_1024(Image.open(png).convert("RGBA"))))
        else:
            images.append((name, at_1024(Image.open(path).convert("RGBA"))))
    images.append(("screenshot-list", screenshot(1)))
    images.append(("screenshot-grid", screenshot(2)))
    manifest = []
    for name, img in images:
        raw = work / f"{name}.rgba"
        raw.write_bytes(img.tobytes())
        img.save(work / f"{name}.input.png")
        manifest.append({"name": name, "raw": str(raw), "width": img.size[0], "height": img.size[1]})
    (work / "manifest.json").write_text(json.dumps(manifest))
    return manifest


def over_white(rgba):
    a = rgba[..., 3:4].astype(np.float64) / 255
    return rgba[..., :3].astype(np.float64) * a + 255 * (1 - a)


def ink_image(rgba):
    ink = rgba[..., 0] < 128
    return np.repeat(np.where(ink, 0.0, 255.0)[..., None], 3, axis=2)


def difference(svg, reference, width, height):
    png = svg.with_suffix(".png")
    subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", str(png), str(svg)], check=True)
    rendered = over_white(np.asarray(Image.open(png).convert("RGBA")))
    return float(np.abs(rendered - reference).mean())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(ROOT / "build"))
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--work", default="")
    args = ap.parse_args()
    work = pathlib.Path(args.work or tempfile.mkdtemp(prefix="qm-trace-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    if not (HERE / "node_modules" / "@neplex" / "vectorizer").exists():
        subprocess.run(["npm", "install", "--no-audit", "--no-fund"], cwd=HERE, check=True)
    manifest = prepare(work)

    peer = json.loads(subprocess.run(["node", str(HERE / "peer.mjs"), str(work / "manifest.json"), str(work), str(args.reps)],
                                     cwd=HERE, check=True, capture_output=True, text=True).stdout)
    env = dict(os.environ, QM_TRACE_BENCH_MANIFEST=str(work / "manifest.json"), QM_TRACE_BENCH_OUT=str(work))
    ours_json = subprocess.run([str(pathlib.Path(args.build) / "bench" / "image_trace_bench"),
                                f"--benchmark_repetitions={args.reps}", "--benchmark_format=json",
                                "--benchmark_report_aggregates_only=true"],
                               env=env, check=True, capture_output=True, text=True).stdout
    ours = {b["run_name"].split("/")[0]: b["real_time"] for b in json.loads(ours_json)["benchmarks"] if b.get("aggregate_name") == "median"}

    print(f"{'image':18} {'mode':6} {'ours ms':>8} {'peer ms':>8} {'ratio':>6} {'ours diff':>9} {'peer diff':>9} {'paths':>13}")
    ratios, wins = [], 0
    for entry in manifest:
        rgba = np.asarray(Image.open(work / f"{entry['name']}.input.png").convert("RGBA"))
        for mode in ("colour", "bw"):
            key = f"{entry['name']}.{mode}"
            reference = over_white(rgba) if mode == "colour" else ink_image(rgba)
            diffs, counts = [], []
            for who in ("ours", "peer"):
                svg = work / f"{key}.{who}.svg"
                diffs.append(difference(svg, reference, entry["width"], entry["height"]))
                counts.append(svg.read_text().count("<path"))
            ratio = ours[key] / peer[key]
            ratios.append(ratio)
            wins += diffs[0] <= diffs[1]
            print(f"{entry['name']:18} {mode:6} {ours[key]:8.1f} {peer[key]:8.1f} {ratio:6.2f} {diffs[0]:9.2f} {diffs[1]:9.2f}"
                  f" {counts[0]:6}/{counts[1]:<6}")
    print(f"time ratio (ours/peer): median {float(np.median(ratios)):.2f}, worst {max(ratios):.2f};"
          f" difference at most the peer's in {wins} of {len(ratios)}; files in {work}")


if __name__ == "__main__":
    sys.exit(main())
