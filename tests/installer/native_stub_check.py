#!/usr/bin/env python3
"""The native stub, plainsfx-stub, as a program over the Linux layer: it takes its payload from
the file "plainsfx-stub.payload" beside it, unpacks it into a new folder under TMP, and really
starts its setup.exe (here a shell script that records where it started and what it found);
without a payload it says so on standard error, having no screen for its message box.

usage: native_stub_check.py STUB
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, exit_status  # noqa: E402

SETUP = b"""#!/bin/sh
record=$PLAINSFX_SAMPLE_RECORD
{ echo "program $0"; ls "$(dirname "$0")"; echo end; } > "$record.part" && mv "$record.part" "$record"
"""
FILES = {"setup.exe": SETUP, "notes.txt": b"Notes for the native run.\n" * 20,
         "data.bin": bytes(range(256)) * 8}


def run(stub, temp, record):
    env = dict(os.environ, TMP=temp, PLAINSFX_SAMPLE_RECORD=record)
    return subprocess.run([stub], env=env, capture_output=True, text=True, timeout=60)


def main():
    with tempfile.TemporaryDirectory(prefix="plainsfx-native-") as work:
        stub = os.path.join(work, "plainsfx-stub")
        shutil.copy2(sys.argv[1], stub)
        temp = os.path.join(work, "temp")
        os.makedirs(temp)
        record = os.path.join(work, "record.txt")

        done = run(stub, temp, record)
        check(done.returncode == 0 and done.stderr == "Error: Payload not present\n" and
              not os.listdir(temp),
              f"without a payload: exit 0, the box on standard error ({done.stderr.strip()})")

        files = os.path.join(work, "files")
        os.makedirs(files)
        for name, data in FILES.items():
            with open(os.path.join(files, name), "wb") as f:
                f.write(data)
        subprocess.run(["zip", "-X", "-q", "-j", stub + ".payload"] +
                       [os.path.join(files, name) for name in FILES], check=True)
        done = run(stub, temp, record)
        check(done.returncode == 0 and done.stderr == "",
              f"with a payload: exit 0, nothing said ({done.stderr.strip()})")
        deadline = time.monotonic() + 30
        while not os.path.exists(record) and time.monotonic() < deadline:
            time.sleep(0.1)
        made = os.listdir(temp)
        check(len(made) == 1 and made[0].startswith("zoi") and made[0].endswith(".tmp"),
              f"one new folder under TMP ({made})")
        if len(made) == 1:
            folder = os.path.join(temp, made[0])
            same = all(open(os.path.join(folder, n), "rb").read() == d for n, d in FILES.items())
            check(sorted(os.listdir(folder)) == sorted(FILES) and same,
                  "it holds the payload byte for byte")
            lines = open(record).read().splitlines() if os.path.exists(record) else []
            check(lines[:1] == [f"program {os.path.join(folder, 'setup.exe')}"] and
                  sorted(lines[1:-1]) == sorted(FILES) and lines[-1:] == ["end"],
                  f"setup.exe was started from it and saw the payload ({lines})")
        for root, dirs, names in os.walk(work):
            for name in dirs + names:
                os.chmod(os.path.join(root, name), stat.S_IRWXU)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
