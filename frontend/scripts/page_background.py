#!/usr/bin/python3
"""Draws the page background's glows into public/background.png.

The page's background is a diagonal linear gradient (basic.css) under ten
soft elliptical glows. Drawn by the style sheet, the glows cost the window a
few milliseconds of software painting for every area that repaints, so a
scrolling list missed frames; as an image, stretched over the window like
the gradients it replaces, they cost a copy. The glows are placed in percent
of the window, so the stretched image matches them at any size; the diagonal
gradient's angle depends on the window's shape, so it stays in the style sheet.

Each glow is as CSS draws `radial-gradient(RX% RY% at CX% CY%, INNER STOP%,
OUTER 100%)`: the inner colour up to STOP of the ellipse's radius, then
blended (in premultiplied colour) into the outer one at the edge; the first
glow is on top. Drawn at half the window's first size (400 x 300): the glows
are smooth, so stretched they differ from the gradients by at most 2 levels
of a colour, and the decoded image holds 0.5 MiB of the page's memory, not
the 1.8 MiB it would at 800 x 600.

    frontend/scripts/page_background.py   (needs python3-numpy and python3-pil)
"""
import os

import numpy as np
from PIL import Image

WIDTH, HEIGHT = 400, 300

# (rx %, ry %, cx %, cy %, inner colour, inner stop %, outer colour), top first
GLOWS = [
    (18, 28, 24, 50, "#1c2122", 7, "#010a2b00"),
    (18, 28, 18, 71, "#26262659", 6, "#073aff00"),
    (70, 53, 36, 76, "#122528", 0, "#073aff00"),
    (42, 53, 15, 94, "#000000ff", 7, "#073aff00"),
    (42, 53, 34, 72, "#000000ff", 7, "#073aff00"),
    (18, 28, 35, 87, "#000000ff", 7, "#073aff00"),
    (31, 43, 7, 98, "#000000ff", 24, "#073aff00"),
    (21, 37, 72, 23, "#4c5b279c", 24, "#073aff00"),
    (35, 56, 91, 74, "#372067f5", 9, "#073aff00"),
    (74, 86, 67, 38, "#295d40f5", 24, "#073aff00"),
]


def premultiplied(colour):
    h = colour.lstrip("#")
    r, g, b = (int(h[i:i + 2], 16) / 255 for i in (0, 2, 4))
    a = int(h[6:8], 16) / 255 if len(h) == 8 else 1.0
    return np.array([r * a, g * a, b * a, a])


def draw(width, height):
    y, x = np.mgrid[0:height, 0:width] + 0.5  # pixel centres
    out = np.zeros((height, width, 4))
    for rx, ry, cx, cy, inner, stop, outer in reversed(GLOWS):
        t = np.hypot((x - cx / 100 * width) / (rx / 100 * width), (y - cy / 100 * height) / (ry / 100 * height))
        f = np.clip((t - stop / 100) / (1 - stop / 100), 0, 1)[..., None]
        glow = premultiplied(inner) * (1 - f) + premultiplied(outer) * f
        out = glow + out * (1 - glow[..., 3:])
    alpha = out[..., 3:]
    rgb = np.divide(out[..., :3], alpha, out=np.zeros_like(out[..., :3]), where=alpha > 0)
    return Image.fromarray(np.round(np.concatenate([rgb, alpha], axis=2) * 255).astype(np.uint8), "RGBA")


if __name__ == "__main__":
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "public", "background.png")
    draw(WIDTH, HEIGHT).save(target, optimize=True)
