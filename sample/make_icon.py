#!/usr/bin/env python3
"""Draws the sample installer's icon, sample.ico: a cairn of three pebbles, at 16, 24, 32 and 48
pixels in 32-bit colour with alpha and at 256 pixels as a PNG image. Each picture is drawn here
as RGBA pixels and written as a PNG file (zlib, no imaging library); icotool (icoutils) makes
the .ico file of them.

    python3 make_icon.py [OUT.ico]      (default: sample.ico beside this script)
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# Each pebble: centre, half width and half height (in parts of the picture), and its colour.
PEBBLES = [
    ((0.5, 0.76), (0.40, 0.17), (0.47, 0.45, 0.42)),
    ((0.47, 0.48), (0.29, 0.13), (0.62, 0.58, 0.52)),
    ((0.53, 0.26), (0.17, 0.10), (0.78, 0.74, 0.66)),
]
# Samples per pixel along each axis, for smooth edges.
SAMPLES = 4


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(channel for pixel in row for channel in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def shade(u, v):
    """(r, g, b) in 0..1 of the cairn at (u, v), or None outside it; the upper pebbles lie on
    the lower ones, and each is lit from the top left."""
    for (cx, cy), (rx, ry), colour in reversed(PEBBLES):
        dx, dy = (u - cx) / rx, (v - cy) / ry
        distance = dx * dx + dy * dy
        if distance <= 1:
            height = math.sqrt(1 - distance)
            light = max(0.0, (-0.5 * dx - 0.6 * dy + 0.6 * height) / 1.0)
            outline = 0.55 if distance > 0.86 else 1.0
            return tuple(min(1.0, c * (0.55 + 0.6 * light) * outline) for c in colour)
    return None


def picture(size):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            total, covered = [0.0, 0.0, 0.0], 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = shade((x + (sx + 0.5) / SAMPLES) / size, (y + (sy + 0.5) / SAMPLES) / size)
                    if colour:
                        covered += 1
                        total = [t + c for t, c in zip(total, colour)]
            alpha = covered / SAMPLES ** 2
            row.append(tuple(round(t / covered * 255) if covered else 0 for t in total)
                       + (round(alpha * 255),))
        rows.append(row)
    return png(size, rows)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "sample.ico")
    with tempfile.TemporaryDirectory() as work:
        words = ["icotool", "-c", "-o", out]
        for size in (16, 24, 32, 48, 256):
            path = os.path.join(work, f"{size}.png")
            with open(path, "wb") as f:
                f.write(picture(size))
            words += [f"--raw={path}"] if size == 256 else ["-b", "32", path]
        subprocess.run(words, check=True)


if __name__ == "__main__":
    main()
