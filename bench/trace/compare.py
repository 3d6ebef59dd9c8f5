#!/usr/bin/python3
"""Tracing benchmark: our tracer (build/bench/image_trace_bench) against the
peer (@neplex/vectorizer, installed here by `npm install`) on photographs
(people, animals, objects, scenes), flat art and screenshots at 1024 pixels on
the longer side, in colour and in black and white.

The two run in alternating rounds (peer then ours, ours then peer, ...; each
round traces every picture once in a fresh process after one untimed warm-up
trace), and each time is the median over the rounds; the load average is
printed before and after. For each picture and mode it prints the wall
times, their ratio (ours / peer), the CPU times (user + system of every
thread: ours runs on a worker pool, the peer on one thread) and their ratio,
and the mean pixel difference between the input and each SVG rendered back
with librsvg (rsvg-convert), both over white, in 0..255 per channel. In
black and white the input is its ink image (red below 128 black, the rest
white).

Pictures come from Debian packages only: libjxl-testdata (installed by
scripts/setup.sh), the test pictures of scikit-image (the package
python3-skimage, unpacked into a cache with `apt-get download` when it is not
installed), the system's icons; the screenshots are drawn here.

Usage: bench/trace/compare.py [--build BUILD_DIR] [--reps N] [--work DIR]
                              [--only NAME,...] [--modes colour,bw]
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
SKIMAGE_PACKAGE = "python3-skimage"
SKIMAGE_DATA = "usr/lib/python3/dist-packages/skimage/data"

# (name, where, file): where is "jxl", "skimage" or an absolute folder.
PICTURES = [
    ("photo-flower", "jxl", "jxl/flower/flower.png"),
    ("photo-cat", "jxl", "external/wesaturate/500px/cvo9xd_keong_macan_srgb8.png"),
    ("photo-people", "jxl", "external/wesaturate/500px/tmshre_riaphotographs_srgb8.png"),
    ("photo-people-alpha", "jxl", "external/wesaturate/500px/tmshre_riaphotographs_alpha.png"),
    ("photo-street", "jxl", "external/wesaturate/500px/u76c0g_bliznaca_srgb8.png"),
    ("photo-room", "jxl", "jxl/hdr_room.png"),
    ("photo-astronaut", "skimage", "astronaut.png"),
    ("photo-cameraman", "skimage", "camera.png"),
    ("photo-coffee", "skimage", "coffee.png"),
    ("photo-rocket", "skimage", "rocket.jpg"),
    ("photo-motorcycle", "skimage", "motorcycle_left.png"),
    ("photo-hubble", "skimage", "hubble_deep_field.jpg"),
    ("photo-retina", "skimage", "retina.jpg"),
    ("art-colour-wheel", "skimage", "color.png"),
    ("art-phantom", "skimage", "phantom.png"),
    ("art-logo-alpha", "skimage", "logo.png"),
    ("art-horse-alpha", "skimage", "horse.png"),
    ("logo-gvim", "/usr/share/icons/hicolor/scalable/apps", "gvim.svg"),
    ("logo-debian", "/usr/share/pixmaps", "debian-logo.png"),
]


def skimage_data():
    """The folder of scikit-image's test pictures: the installed package's, or
    the package unpacked into the user's cache."""
    installed = pathlib.Path("/") / SKIMAGE_DATA
    if installed.is_dir():
        return installed
    cache = pathlib.Path(os.environ.get("XDG_CACHE_HOME", pathlib.Path.home() / ".cache")) / "quillmarsh" / "skimage"
    data = cache / SKIMAGE_DATA
    if not data.is_dir():
        cache.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryDirectory(dir=cache) as tmp:
            subprocess.run(["apt-get", "download", SKIMAGE_PACKAGE], cwd=tmp, check=True, capture_output=True)
            deb = next(pathlib.Path(tmp).glob("*.deb"))
            subprocess.run(["dpkg-deb", "-x", str(deb), str(cache)], check=True)
    return data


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


def source_path(where, file):
    if where == "jxl":
        return JXL / file
    if where == "skimage":
        try:
            return skimage_data() / file
        except (OSError, subprocess.CalledProcessError) as e:
            print(f"skipping {file}: scikit-image's pictures are not available ({e})", file=sys.stderr)
            return None
    return pathlib.Path(where) / file


def prepare(work, only):
    images = []
    for name, where, file in PICTURES:
        if only and name not in only:
            continue
        path = source_path(where, file)
        if path is None or not path.exists():
            print(f"skipping {name}: {path} is missing", file=sys.stderr)
            continue
        if path.suffix == ".svg":
            png = work / f"{name}.png"
            subprocess.run(["rsvg-convert", "-w", "1024", "-o", str(png), str(path)], check=True)
            path = png
        images.append((name, at_1024(Image.open(path).convert("RGBA"))))
    for name, seed in (("screenshot-list", 1), ("screenshot-grid", 2)):
        if not only or name in only:
            images.append((name, screenshot(seed)))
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


def peer_round(work, modes):
    out = subprocess.run(["node", str(HERE / "peer.mjs"), str(work / "manifest.json"), str(work), ",".join(modes)],
                         cwd=HERE, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def ours_round(work, build, modes):
    env = dict(os.environ, QM_TRACE_BENCH_MANIFEST=str(work / "manifest.json"), QM_TRACE_BENCH_OUT=str(work))
    pattern = "\\.(" + "|".join(modes) + ")/"
    out = subprocess.run([str(pathlib.Path(build) / "bench" / "image_trace_bench"), f"--benchmark_filter={pattern}",
                          "--benchmark_min_time=1e-9", "--benchmark_format=json"],
                         env=env, check=True, capture_output=True, text=True).stdout
    return {b["run_name"].split("/")[0]: [b["real_time"], b["cpu_time"]] for b in json.loads(out)["benchmarks"]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(ROOT / "build"))
    ap.add_argument("--reps", type=int, default=5, help="rounds of each tool (alternating)")
    ap.add_argument("--work", default="")
    ap.add_argument("--only", default="", help="comma-separated picture names")
    ap.add_argument("--modes", default="colour,bw")
    args = ap.parse_args()
    work = pathlib.Path(args.work or tempfile.mkdtemp(prefix="qm-trace-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    if not (HERE / "node_modules" / "@neplex" / "vectorizer").exists():
        subprocess.run(["npm", "install", "--no-audit", "--no-fund"], cwd=HERE, check=True)
    modes = [m for m in args.modes.split(",") if m]
    manifest = prepare(work, {n for n in args.only.split(",") if n})

    load_before = os.getloadavg()[0]
    runs = {"peer": lambda: peer_round(work, modes), "ours": lambda: ours_round(work, args.build, modes)}
    times = {"peer": {}, "ours": {}}
    for r in range(args.reps):
        for who in ("peer", "ours") if r % 2 == 0 else ("ours", "peer"):
            for key, ms in runs[who]().items():
                times[who].setdefault(key, []).append(ms)
    load_after = os.getloadavg()[0]
    # Medians of the wall and of the CPU times: [wall, cpu] per key.
    peer = {k: np.median(np.array(v), axis=0) for k, v in times["peer"].items()}
    ours = {k: np.median(np.array(v), axis=0) for k, v in times["ours"].items()}

    print(f"{'image':20} {'mode':6} {'ours ms':>8} {'peer ms':>8} {'ratio':>6} {'ours cpu':>8} {'peer cpu':>8} {'ratio':>6}"
          f" {'ours diff':>9} {'peer diff':>9} {'paths':>13}")
    ratios, cpu_ratios, wins = [], [], 0
    for entry in manifest:
        rgba = np.asarray(Image.open(work / f"{entry['name']}.input.png").convert("RGBA"))
        for mode in modes:
            key = f"{entry['name']}.{mode}"
            reference = over_white(rgba) if mode == "colour" else ink_image(rgba)
            diffs, counts = [], []
            for who in ("ours", "peer"):
                svg = work / f"{key}.{who}.svg"
                diffs.append(difference(svg, reference, entry["width"], entry["height"]))
                counts.append(svg.read_text().count("<path"))
            ratio, cpu_ratio = ours[key][0] / peer[key][0], ours[key][1] / peer[key][1]
            ratios.append(ratio)
            cpu_ratios.append(cpu_ratio)
            wins += diffs[0] <= diffs[1]
            print(f"{entry['name']:20} {mode:6} {ours[key][0]:8.1f} {peer[key][0]:8.1f} {ratio:6.2f} {ours[key][1]:8.1f}"
                  f" {peer[key][1]:8.1f} {cpu_ratio:6.2f} {diffs[0]:9.2f} {diffs[1]:9.2f} {counts[0]:6}/{counts[1]:<6}")
    print(f"time ratio (ours/peer): median {float(np.median(ratios)):.2f}, worst {max(ratios):.2f};"
          f" CPU time ratio: median {float(np.median(cpu_ratios)):.2f}, worst {max(cpu_ratios):.2f};"
          f" difference at most the peer's in {wins} of {len(ratios)}; {args.reps} rounds;"
          f" load {load_before:.1f} before, {load_after:.1f} after; files in {work}")


if __name__ == "__main__":
    sys.exit(main())
