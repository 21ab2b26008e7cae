#!/usr/bin/env python3
"""Draws the installer's icon, plainsfx.ico: the progress square half way, a box whose top-left
half has filled in, at 32 x 32 and 16 x 16 pixels, 16 colours (4 bits per pixel, the standard
palette) with a 1-bit transparency mask. Each image is 744 and 296 bytes, as the executable's
resources need them.

    python3 make_icons.py [OUT.ico]     (default: plainsfx.ico beside this script)
"""
import os
import struct
import sys

# The standard 16-colour palette as (red, green, blue); image() writes each as an RGBQUAD
# (blue, green, red, 0).
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, NAVY, TEAL, SILVER, GREY, WHITE = 0, 4, 6, 7, 8, 15
TRANSPARENT = None


def draw(size):
    """Rows of palette indexes, top row first; TRANSPARENT outside the picture."""
    margin = size // 8
    shadow = max(1, size // 16)
    left, top = margin, margin
    right, bottom = size - margin - shadow, size - margin - shadow  # the square, exclusive
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            inside = left <= x < right and top <= y < bottom
            in_shadow = left + shadow <= x < right + shadow and top + shadow <= y < bottom + shadow
            if inside:
                frame = x in (left, right - 1) or y in (top, bottom - 1)
                # The filled part: above the diagonal from bottom-left to top-right, as the
                # square shows it half way; a lighter band marks the edge that moves on.
                u, v = x - left, y - top
                side = right - left - 1
                if frame:
                    colour = BLACK
                elif u + v < side - 1:
                    colour = NAVY
                elif u + v < side + 1 and size >= 32:
                    colour = TEAL
                else:
                    colour = WHITE
            elif in_shadow:
                colour = GREY
            else:
                colour = TRANSPARENT
            row.append(colour)
        rows.append(row)
    return rows


def image(size):
    """The icon image as a DIB: header, palette, colour bits, mask bits, rows bottom up."""
    rows = draw(size)
    colour_stride = (size * 4 + 31) // 32 * 4
    mask_stride = (size + 31) // 32 * 4
    colour_bits = bytearray()
    mask_bits = bytearray()
    for row in reversed(rows):
        line = bytearray(colour_stride)
        mask = bytearray(mask_stride)
        for x, colour in enumerate(row):
            index = BLACK if colour is TRANSPARENT else colour
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if colour is TRANSPARENT:
                mask[x // 8] |= 0x80 >> (x % 8)
        colour_bits += line
        mask_bits += mask
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(colour_bits) + len(mask_bits), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colour_bits) + bytes(mask_bits)


def icon_file(sizes, images):
    """The .ico file: its directory, one entry per image, then the images."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(images)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                             "plainsfx.ico")
    sizes = [32, 16]
    images = [image(size) for size in sizes]
    assert [len(data) for data in images] == [744, 296], "image sizes"
    with open(out, "wb") as f:
        f.write(icon_file(sizes, images))


if __name__ == "__main__":
    main()
