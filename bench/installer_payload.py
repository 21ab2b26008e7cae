#!/usr/bin/env python3
"""Makes the installer benchmark's payload in DIR (run by installer.sh): a flat folder, as the
installer unpacks no subfolders, of files an installer carries: 30 incompressible files of
1 MiB (packed programs, media) and 20 text files of 2 MiB that deflate to about half, some
70 MiB, which Info-ZIP packs into a ZIP of about 50 MiB. The same bytes on every run.

    installer_payload.py DIR
"""
import os
import random
import sys

MIB = 1 << 20


def main():
    folder = sys.argv[1]
    rng = random.Random(20240610)
    for number in range(30):
        with open(os.path.join(folder, f"blob{number:02}.bin"), "wb") as out:
            out.write(rng.randbytes(MIB))
    words = [
        "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11)))
        for _ in range(8000)
    ]
    for number in range(20):
        lines, size = [], 0
        while size < 2 * MIB:
            line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 16))) + "\n"
            lines.append(line)
            size += len(line)
        with open(os.path.join(folder, f"notes{number:02}.txt"), "w") as out:
            out.write("".join(lines)[: 2 * MIB])
    return 0


if __name__ == "__main__":
    sys.exit(main())
