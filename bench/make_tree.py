#!/usr/bin/env python3
"""Writes the benchmark's payload tree, the same bytes on every run (fixed seed).

    make_tree.py ROOT

About 240 MiB in about 4,700 files and 200 folders, a mix meant to look like an installer
payload:
  - thousands of small files (1-20 KiB) in nested folders: source-like text, log-like text,
    and already-compressed binaries (random bytes, gzip output);
  - a hundred and fifty medium files (100 KiB - 1 MiB) of the same kinds;
  - a few large ones (16-32 MiB): two logs, a source amalgamation, two random blobs.
Every file and folder gets the same fixed modification time, so the zip made from the tree
is the same every time too.
"""
import gzip
import os
import random
import sys

SEED = 20240611
FIXED_TIME = 1_700_000_000  # 2023-11-14, any fixed value will do
KIB = 1024
MIB = 1024 * KIB

WORDS = (
    "request response session user cache index buffer stream packet frame table record "
    "handle token queue worker thread config module service driver device node cluster "
    "shard replica commit rollback timeout retry backoff socket channel message payload "
    "header footer entry folder archive install update patch version schema migration "
    "account profile invoice order item price amount balance report metric counter gauge"
).split()
LEVELS = ["INFO", "INFO", "INFO", "INFO", "DEBUG", "DEBUG", "WARN", "ERROR"]
COMPONENTS = ["http", "db.pool", "auth", "scheduler", "storage", "net.tcp", "ui", "updater",
              "installer", "cache.lru", "metrics", "rpc.client"]
TYPES = ["int", "uint32_t", "size_t", "bool", "double", "const char*", "std::string",
         "Buffer&", "Status", "void"]


class Text:
    """Log-like and source-like text from one random generator."""

    def __init__(self, rng):
        self.rng = rng
        self.clock = 0

    def log(self, size):
        rng = self.rng
        lines, total = [], 0
        while total < size:
            self.clock += rng.randint(1, 900)
            s, ms = divmod(self.clock, 1000)
            m, s = divmod(s, 60)
            h, m = divmod(m, 60)
            kind = rng.randrange(6)
            w = rng.choices(WORDS, k=4)
            if kind == 0:
                msg = f"GET /api/v2/{w[0]}/{rng.randrange(100000)}/{w[1]} -> {rng.choice((200, 200, 200, 304, 404, 500))} in {rng.randrange(2, 4000)} ms"
            elif kind == 1:
                msg = f"{w[0]} {w[1]} id={rng.getrandbits(64):016x} size={rng.randrange(1 << 20)} ok"
            elif kind == 2:
                msg = f"retrying {w[2]} after {rng.randrange(1, 60)}s (attempt {rng.randrange(1, 6)}/5): {w[3]} {w[0]} unavailable"
            elif kind == 3:
                msg = f"user={w[0]}{rng.randrange(1000)} session={rng.getrandbits(32):08x} {w[1]} {w[2]} completed"
            elif kind == 4:
                msg = f"{w[0]}.{w[1]} = {rng.random():.6f} ({w[2]} {w[3]})"
            else:
                msg = f"flushed {rng.randrange(1, 5000)} {w[0]} records to {w[1]}-{rng.randrange(64):02d} in {rng.random() * 90:.2f} ms"
            line = (f"2023-11-{14 + h // 24:02d} {h % 24:02d}:{m:02d}:{s:02d}.{ms:03d} "
                    f"{rng.choice(LEVELS):<5} [{rng.choice(COMPONENTS)}] {msg}\n")
            lines.append(line)
            total += len(line)
        return "".join(lines).encode()[:size]

    def source(self, size):
        rng = self.rng
        parts, total = [], 0
        while total < size:
            w = rng.choices(WORDS, k=6)
            name = f"{w[0]}_{w[1]}".title().replace("_", "")
            args = ", ".join(f"{rng.choice(TYPES)} {w[2 + i]}" for i in range(rng.randrange(4)))
            body = []
            for _ in range(rng.randrange(3, 14)):
                x = rng.choices(WORDS, k=3)
                kind = rng.randrange(5)
                if kind == 0:
                    body.append(f"    if ({x[0]}.{x[1]}() != {rng.randrange(256)}) {{\n        return Status::{x[2].title()}Failed;\n    }}\n")
                elif kind == 1:
                    body.append(f"    auto {x[0]} = {x[1]}_->Get{x[2].title()}({rng.randrange(64)});\n")
                elif kind == 2:
                    body.append(f"    // {' '.join(rng.choices(WORDS, k=rng.randrange(4, 12)))}.\n")
                elif kind == 3:
                    body.append(f"    for (size_t i = 0; i < {x[0]}.size(); ++i)\n        {x[1]}[i] += {x[2]}[i] * {rng.randrange(1, 9)};\n")
                else:
                    body.append(f"    {x[0]}_.{x[1]} = {x[2]};\n")
            doc = " ".join(rng.choices(WORDS, k=rng.randrange(6, 20)))
            text = f"// {doc}.\n{rng.choice(TYPES)} {name}({args}) {{\n{''.join(body)}}}\n\n"
            parts.append(text)
            total += len(text)
        return "".join(parts).encode()[:size]


def random_bytes(rng, size):
    return rng.randbytes(size)


def gzip_bytes(text, size):
    """Gzip output of generated text (mtime 0, so the same every time), cut or grown to size."""
    out = bytearray()
    while len(out) < size:
        out += gzip.compress(text.log(size * 5), compresslevel=6, mtime=0)
    return bytes(out[:size])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def content(rng, text, kind, size):
    if kind == "src":
        return text.source(size)
    if kind == "log":
        return text.log(size)
    if kind == "bin":
        return random_bytes(rng, size)
    return gzip_bytes(text, size)


EXTENSIONS = {"src": (".cpp", ".h", ".py", ".js"), "log": (".log", ".txt", ".csv"),
              "bin": (".png", ".dll", ".dat"), "gz": (".gz",)}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_tree.py ROOT")
    root = sys.argv[1]
    rng = random.Random(SEED)
    text = Text(rng)

    # Small files: nested folders two to four levels deep.
    folders = []
    for a in range(8):
        for b in range(6):
            folders.append(f"components/pkg{a:02d}/{rng.choice(WORDS)}{b}")
            for c in range(3):
                folders.append(f"components/pkg{a:02d}/{rng.choice(WORDS)}{b}/sub{c}")
    small_kinds = ["src"] * 5 + ["log"] * 2 + ["bin"] * 2 + ["gz"]
    for i in range(4500):
        kind = rng.choice(small_kinds)
        folder = rng.choice(folders)
        size = rng.randint(1 * KIB, 20 * KIB)
        name = f"{rng.choice(WORDS)}_{i:05d}{rng.choice(EXTENSIONS[kind])}"
        write(os.path.join(root, folder, name), content(rng, text, kind, size))

    # Medium files.
    medium_kinds = ["src", "log", "log", "bin", "gz"]
    for i in range(150):
        kind = rng.choice(medium_kinds)
        size = rng.randint(100 * KIB, 1 * MIB)
        name = f"{rng.choice(WORDS)}_{i:03d}{rng.choice(EXTENSIONS[kind])}"
        write(os.path.join(root, "data", f"set{i % 10}", name), content(rng, text, kind, size))

    # Large files.
    for path, kind, size in (("logs/server.log", "log", 32 * MIB),
                             ("logs/audit.log", "log", 24 * MIB),
                             ("src/amalgamation.cpp", "src", 16 * MIB),
                             ("media/intro.bin", "bin", 24 * MIB),
                             ("media/textures.dat", "bin", 16 * MIB)):
        write(os.path.join(root, path), content(rng, text, kind, size))

    # One fixed time everywhere; folders after their files.
    for folder, _, files in os.walk(root, topdown=False):
        for f in files:
            os.utime(os.path.join(folder, f), (FIXED_TIME, FIXED_TIME))
        os.utime(folder, (FIXED_TIME, FIXED_TIME))


if __name__ == "__main__":
    main()
