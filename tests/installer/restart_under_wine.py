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
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import wine_prefix  # noqa: E402


class Wine(wine_prefix.Prefix):
    def __init__(self, emulator, prefix):
        super().__init__(emulator, dict(os.environ, WINEPREFIX=prefix, **wine_prefix.QUIET))

    def run(self, *args, check=True):
        result = subprocess.run([self.loader, *args], env=self.env, capture_output=True,
                                text=True, timeout=300)
        if check and result.returncode != 0:
            sys.exit(f"{' '.join(args)} failed ({result.returncode}):\n"
                     f"{result.stdout}{result.stderr}")
        return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--emulator", required=True, help="Wine's loader for the build")
    parser.add_argument("--program", required=True, help="disposal_restart_check.exe")
    parser.add_argument("--prefix", required=True, help="the checks' own Wine prefix")
    args = parser.parse_args()

    wine = Wine(args.emulator, os.path.abspath(args.prefix))
    wine_prefix.make_prefix(wine.env, wine.loader)
    wine.fresh_start()

    prepared = wine.run(args.program, "prepare")
    expected = [line.strip() for line in prepared.stdout.splitlines() if line.strip()]
    wine.settle()
    registered = wine.pending_operations()
    wanted = [("\\??\\" + path, "") for path in expected]
    failures = []
    if registered != wanted:
        failures.append("registered for deletion at the next start:\n  " +
                        "\n  ".join(repr(pair) for pair in registered) +
                        "\nexpected, in this order:\n  " +
                        "\n  ".join(repr(pair) for pair in wanted))

    wine.restart()
    if wine.pending_operations():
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
