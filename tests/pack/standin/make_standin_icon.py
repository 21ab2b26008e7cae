#!/usr/bin/env python3
"""Writes standin.ico: two 16-colour images, 32 x 32 (744 bytes) and 16 x 16 (296 bytes), the
shape of the installer's icons. The picture is a plain parcel: a dark frame, a light fill and a
band across the middle, all in the standard 16-colour palette.

usage: python3 make_standin_icon.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The standard 16-colour palette, as BGRX quads.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
FRAME, FILL, BAND = 4, 15, 9  # dark blue, white, light red (palette indexes)


def pixel(x, y, size):
    if x in (0, size - 1) or y in (0, size - 1):
        return FRAME
    if abs(y - size // 2) < size // 8:
        return BAND
    return FILL


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, 0, 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor = bytearray()
    for y in reversed(range(size)):  # bottom-up rows, 4 bits a pixel, rows padded to 4 bytes
        row = bytearray()
        for x in range(0, size, 2):
            row.append(pixel(x, y, size) << 4 | pixel(x + 1, y, size))
        xor += row + bytes(-len(row) % 4)
    mask_row = (size + 31) // 32 * 4  # every pixel opaque
    return header + palette + bytes(xor) + bytes(mask_row * size)


def main():
    images = [image(32), image(16)]
    assert [len(i) for i in images] == [744, 296]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        directory += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(os.path.join(HERE, "standin.ico"), "wb") as f:
        f.write(directory + b"".join(images))


if __name__ == "__main__":
    main()
