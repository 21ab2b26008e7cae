#!/usr/bin/env python3
"""The stub is reproducible: builds of one commit, each configured and built in a folder of its
own, give the same bytes, and no stub holds the time of its build or the path of the folders
it was built from (as __FILE__ or debug information would put it there).

  check_reproducible.py STUB [STUB...] [--folder PATH...]

Every STUB is held against the first, byte for byte; where they differ, the first differing
bytes are named with the header field or section they lie in. No STUB may have a time in its
header (TimeDateStamp 0) or hold any PATH, with forward or backward slashes.

Every check prints one line; the exit status is 1 when any failed.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, exit_status  # noqa: E402

SHOWN = 8  # differing bytes named, at most


def places(image):
    """[(start, end, name)] of the header fields that a build could vary, and of the sections."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    found = [(pe + 8, pe + 12, "TimeDateStamp"), (optional + 64, optional + 68, "CheckSum")]
    for index in range(sections):
        at = optional + optional_size + 40 * index
        name = image[at:at + 8].rstrip(b"\0").decode(errors="replace")
        size, offset = struct.unpack_from("<II", image, at + 16)
        found.append((offset, offset + size, f"section {name}"))
    return found


def place_of(offset, image):
    try:
        named = [name for start, end, name in places(image) if start <= offset < end]
    except struct.error:
        named = []
    return named[0] if named else "headers"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stubs", nargs="+")
    parser.add_argument("--folder", action="append", default=[])
    args = parser.parse_args()

    images = {}
    for path in args.stubs:
        with open(path, "rb") as stub:
            images[path] = stub.read()

    first = args.stubs[0]
    for path in args.stubs[1:]:
        a, b = images[first], images[path]
        differing = [i for i in range(min(len(a), len(b))) if a[i] != b[i]]
        shown = ", ".join(f"{i:#x} ({place_of(i, a)})" for i in differing[:SHOWN])
        check(a == b, f"{path} is {first} byte for byte"
              + ("" if a == b else f": {len(a)} and {len(b)} bytes, {len(differing)} differ: {shown}"))

    for path, image in images.items():
        time = struct.unpack_from("<I", image, struct.unpack_from("<I", image, 0x3C)[0] + 8)[0]
        check(time == 0, f"{path} has no time in its header (TimeDateStamp {time})")
        for folder in args.folder:
            folder = os.path.abspath(folder)
            spellings = {folder.encode(), folder.replace("/", "\\").encode()}
            held = [spelling.decode() for spelling in spellings if spelling in image]
            check(not held, f"{path} holds no path of {folder} ({held or 'none'})")
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
