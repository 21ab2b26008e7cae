#!/usr/bin/env python3
"""zipread's command line: the three sources agree, cat gives unzip's bytes, and failures
and usage errors end with their exit status and a message naming the reader's status.

usage: zipread_cli.py FIXTURES_DIR ZIPREAD [--emulator PROGRAM] [--path-prefix PREFIX]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("fixtures")
    parser.add_argument("zipread")
    parser.add_argument("--emulator")
    parser.add_argument("--path-prefix", default="")
    args = parser.parse_args()
    command = ([args.emulator] if args.emulator else []) + [args.zipread]

    def zipread(*words):
        done = subprocess.run(command + list(words), capture_output=True, timeout=60)
        return done.returncode, done.stdout, done.stderr.decode(errors="replace")

    def fixture(name):
        return args.path_prefix + os.path.join(os.path.abspath(args.fixtures), name)

    failures = []

    def check(condition, what):
        print(("ok   " if condition else "FAIL ") + what)
        if not condition:
            failures.append(what)

    payload = fixture("payload.zip")
    # Listings are text: a Windows build ends its lines with CR LF.
    code, by_name, _ = zipread("list", payload)
    by_name = by_name.replace(b"\r\n", b"\n")
    check(code == 0 and by_name.count(b"\n") == 14, "list by name: 14 entries")
    for source in ("handle", "memory"):
        code, listed, _ = zipread("list", payload, "--source", source)
        check(code == 0 and listed.replace(b"\r\n", b"\n") == by_name, f"list --source {source} agrees with by name")

    for index, member in ((1, "field.ini"), (8, "wheat.pak")):
        code, data, _ = zipread("cat", payload, str(index))
        expected = subprocess.run(["unzip", "-p", os.path.join(args.fixtures, "payload.zip"), member],
                                  capture_output=True).stdout
        check(code == 0 and data == expected, f"cat {index} gives unzip's bytes of {member}")

    failing = [
        (("list", fixture("no-such.zip")), 1, "ARC_OPEN_FAILED", "a missing archive"),
        (("list", fixture("bad-end-signature.zip")), 1, "ARC_CORRUPT", "no end record"),
        (("cat", payload, "14"), 1, "ARC_BAD_ARGUMENT", "cat past the last entry"),
        (("cat", fixture("bad-deflated-data.zip"), "1"), 1, "ARC_WRITE_FAILED", "cat of bad data"),
        (("list",), 2, "usage", "no archive"),
        (("list", payload, "--source", "pipe"), 2, "usage", "an unknown source"),
        (("cat", payload, "x"), 2, "usage", "an index that is not a number"),
        (("unpack", payload), 2, "usage", "an unknown verb"),
    ]
    for words, status, text, what in failing:
        code, _, message = zipread(*words)
        first = (message.strip().splitlines() or [""])[0]
        check(code == status and text in message, f"{what}: exit {status}, \"{text}\" ({code}: {first})")

    # --help and --version answer on standard output with exit 0, wherever they stand; the
    # version is the project's, which the build hands over. Each row: words, what standard
    # output starts with, whether that is all of it, label.
    version = os.environ.get("PLAINSFX_VERSION", "(not given)")
    check(re.fullmatch(r"\d+\.\d+\.\d+", version), f"the project's version is x.y.z ({version})")
    answers = [
        (("--help",), "usage: zipread list ARCHIVE", False, "--help"),
        (("list", payload, "--help"), "usage: zipread list ARCHIVE", False, "--help after a verb"),
        (("--version",), f"zipread {version}\n", True, "--version"),
    ]
    for words, expected, whole, what in answers:
        code, out, message = zipread(*words)
        out = out.decode(errors="replace").replace("\r\n", "\n")
        shown = out == expected if whole else out.startswith(expected)
        check(code == 0 and shown and "usage" not in message,
              f"{what}: exit 0, {expected.strip()!r} on standard output ({code}: {out[:40]!r})")

    # Names that Windows would turn into a device or a stream are refused, the rest written.
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "deep", "out")
        code, _, message = zipread("extract", fixture("unsafe-names.zip"), args.path_prefix + out)
        written = sorted(os.path.relpath(os.path.join(d, f), out)
                         for d, _, files in os.walk(out) for f in files) if os.path.isdir(out) else []
        check(code == 1 and message.count("refused") == 6 and written == ["ok.txt"],
              f"unsafe names refused, the others written into a new folder ({code}: {written})")

    # extract gives the same tree from every source.
    with tempfile.TemporaryDirectory() as work:
        trees = {}
        for source in ("name", "handle", "memory"):
            out = os.path.join(work, source)
            code, _, message = zipread("extract", fixture("infozip.zip"), args.path_prefix + out,
                                       "--source", source)
            trees[source] = (code, sorted((os.path.relpath(os.path.join(d, f), out),
                                           open(os.path.join(d, f), "rb").read())
                                          for d, _, files in os.walk(out) for f in files))
            check(code == 0 and trees[source][1], f"extract --source {source} ({message.strip()})")
            for d, _, files in os.walk(out):
                for f in files:
                    os.chmod(os.path.join(d, f), 0o644)
        check(trees["handle"] == trees["name"] == trees["memory"], "extract: the same tree from each source")

    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
