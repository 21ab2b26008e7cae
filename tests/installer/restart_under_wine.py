#!/usr/bin/env python3
"""The restart checks under Wine: the Windows build's disposal_restart_check around a real
restart ("wineboot -r"), in a Wine prefix that belongs to this check alone.

  1. "prepare" makes the scenarios' folders, schedules their deletion through the platform and
     through the start-up file (C:\\windows\\wininit.ini), and prints the paths it registered;
  2. those paths must stand in the prefix's registry (PendingFileRenameOperations in system.reg),
     in that order, each as a deletion;
  3. "wineboot -r" restarts the prefix, which carries out both;
  4. the registry value must be gone, and "check" must find everything gone that may go.

A restart touches the whole prefix, so it never runs in the one other tests share: the prefix
is made once per build folder (about 20 s) and kept for later runs.
"""

import argparse
import os
import shutil
import subprocess
import sys

SESSION_MANAGER = "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager]"
PENDING_VALUE = '"PendingFileRenameOperations"='
READY_MARK = ".plainsfx-restart-prefix"


def wine_environment(prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


class Wine:
    def __init__(self, emulator, prefix):
        self.emulator = emulator
        self.prefix = prefix
        self.env = wine_environment(prefix)
        server = os.path.join(os.path.dirname(emulator), "wineserver")
        self.server = server if os.path.exists(server) else "wineserver"

    def run(self, *args, check=True):
        result = subprocess.run([self.emulator, *args], env=self.env, capture_output=True,
                                text=True, timeout=300)
        if check and result.returncode != 0:
            sys.exit(f"{' '.join(args)} failed ({result.returncode}):\n"
                     f"{result.stdout}{result.stderr}")
        return result

    def settle(self):
        """Waits for the prefix's server to end, which writes the registry to disk."""
        subprocess.run([self.server, "-w"], env=self.env, timeout=300, check=False)

    def restart(self):
        self.run("wineboot", "-r")
        self.settle()


def ensure_prefix(wine):
    if os.path.exists(os.path.join(wine.prefix, READY_MARK)):
        return
    shutil.rmtree(wine.prefix, ignore_errors=True)
    os.makedirs(wine.prefix)
    print(f"making the restart checks' own Wine prefix in {wine.prefix}", flush=True)
    wine.run("wineboot", "--init", check=False)
    wine.settle()
    if not os.path.exists(os.path.join(wine.prefix, "system.reg")):
        sys.exit("wineboot --init made no prefix")
    open(os.path.join(wine.prefix, READY_MARK), "w").close()


def decode_registry_string(text):
    """The characters of a quoted string as Wine writes it in system.reg."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        code = text[i + 1]
        if code == "x":
            j = i + 2
            while j < len(text) and j < i + 6 and text[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(chr(int(text[i + 2:j], 16)))
            i = j
            continue
        out.append({"0": "\0", "n": "\n", "r": "\r", "t": "\t"}.get(code, code))
        i += 2
    return "".join(out)


def pending_operations(prefix):
    """The (from, to) pairs of PendingFileRenameOperations, or [] when there is none."""
    with open(os.path.join(prefix, "system.reg"), encoding="utf-8", errors="replace") as f:
        text = f.read()
    start = text.find(SESSION_MANAGER)
    if start < 0:
        return []
    end = text.find("\n[", start + 1)
    for line in text[start:end if end >= 0 else len(text)].splitlines():
        if not line.startswith(PENDING_VALUE):
            continue
        value = line[len(PENDING_VALUE):]
        quote = value.index('"')
        items = decode_registry_string(value[quote + 1:value.rindex('"')]).split("\0")
        pairs = []
        i = 0
        while i + 1 < len(items) and items[i]:
            pairs.append((items[i], items[i + 1]))
            i += 2
        return pairs
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--emulator", required=True, help="Wine's loader for the build")
    parser.add_argument("--program", required=True, help="disposal_restart_check.exe")
    parser.add_argument("--prefix", required=True, help="the checks' own Wine prefix")
    args = parser.parse_args()

    wine = Wine(args.emulator, os.path.abspath(args.prefix))
    ensure_prefix(wine)
    wine.settle()
    if pending_operations(wine.prefix):
        # Left by a run that stopped half way: a restart clears them first.
        wine.restart()

    prepared = wine.run(args.program, "prepare")
    expected = [line.strip() for line in prepared.stdout.splitlines() if line.strip()]
    wine.settle()
    registered = pending_operations(wine.prefix)
    wanted = [("\\??\\" + path, "") for path in expected]
    failures = []
    if registered != wanted:
        failures.append("registered for deletion at the next start:\n  " +
                        "\n  ".join(repr(pair) for pair in registered) +
                        "\nexpected, in this order:\n  " +
                        "\n  ".join(repr(pair) for pair in wanted))

    wine.restart()
    if pending_operations(wine.prefix):
        failures.append("PendingFileRenameOperations is still set after the restart")
    checked = wine.run(args.program, "check", check=False)
    if checked.returncode != 0:
        failures.append("after the restart:\n" + checked.stdout + checked.stderr)

    if failures:
        sys.exit("\n".join(failures))
    print(f"{len(expected)} registrations in order, and after Wine's restart both ways left "
          "what they should")


if __name__ == "__main__":
    main()
