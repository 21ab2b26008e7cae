#!/usr/bin/env python3
"""Times the whole run of an installer under Wine beside unzip on the same ZIP (run by
installer.sh, on a screen of its own).

    installer_run.py --installer EXE --small-installer EXE --setup EXE --archive ZIP
                     --payload DIR --work DIR --loader WINE [--runs N]

The installer carries ARCHIVE, whose setup.exe (SETUP) exits at once. Each of its runs goes from
starting the loader to the installer's exit: finding the payload, making the temporary folder,
unpacking every entry with the progress square up, starting setup.exe. Its folder is found in
the Wine prefix's temporary folder afterwards and removed (untimed); the first run's files are
compared byte for byte with DIR, so that no broken run is timed. The small installer carries
setup.exe alone: its run is the fixed cost around the unpacking. unzip unpacks ARCHIVE into a
fresh folder under WORK on the same disk. The loader alone, starting setup.exe, shows what Wine
itself costs. They take turns, one untimed round first warms the caches; medians are printed.
"""
import argparse
import filecmp
import glob
import os
import shutil
import statistics
import subprocess
import sys
import time


def timed(command, **options):
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   **options)
    return time.perf_counter() - started


def temporary_folders(prefix):
    users = os.path.join(prefix, "drive_c", "users", "*")
    return set(glob.glob(os.path.join(users, "Temp", "zoi*.tmp")) +
               glob.glob(os.path.join(users, "AppData", "Local", "Temp", "zoi*.tmp")))


def same_tree(unpacked, payload):
    names = sorted(os.listdir(payload))
    if sorted(os.listdir(unpacked)) != names:
        return False
    _, mismatch, errors = filecmp.cmpfiles(unpacked, payload, names, shallow=False)
    return not mismatch and not errors


def main():
    parser = argparse.ArgumentParser()
    for name in ("installer", "small-installer", "setup", "archive", "payload", "work", "loader"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    prefix = os.environ["WINEPREFIX"]
    # The server stays up between the runs, as the system does on a real machine.
    wineserver = os.path.join(os.path.dirname(args.loader), "wineserver")
    subprocess.run([wineserver, "-p60"], check=False)
    unpacked_bytes = sum(os.path.getsize(os.path.join(args.payload, name))
                         for name in os.listdir(args.payload))

    def run_installer(program, check):
        before = temporary_folders(prefix)
        seconds = timed([args.loader, program])
        made = temporary_folders(prefix) - before
        if len(made) != 1:
            sys.exit(f"{program}: expected one new temporary folder, found {sorted(made)}")
        folder = made.pop()
        if check and program == args.installer and not same_tree(folder, args.payload):
            sys.exit(f"{program}: {folder} does not hold the payload's files")
        shutil.rmtree(folder)
        return seconds

    def installer(check=False):
        return run_installer(args.installer, check)

    def small_installer(check=False):
        return run_installer(args.small_installer, check)

    def unzip(check=False):
        out = os.path.join(args.work, "unzip-out")
        shutil.rmtree(out, ignore_errors=True)
        os.sync()
        seconds = timed(["unzip", "-q", "-o", args.archive, "-d", out])
        if check and not same_tree(out, args.payload):
            sys.exit(f"unzip: {out} does not hold the payload's files")
        shutil.rmtree(out)
        return seconds

    def wine_alone(check=False):
        return timed([args.loader, args.setup])

    tools = [("installer under Wine (whole run)", installer),
             ("installer of setup.exe alone", small_installer), ("unzip", unzip),
             ("Wine starting setup.exe alone", wine_alone)]
    unpackers = ("installer under Wine (whole run)", "unzip")
    for _, run in tools:
        run(check=True)  # warms the caches, checks the output
    times = {label: [] for label, _ in tools}
    for round_number in range(args.runs):
        turn = tools[round_number % len(tools):] + tools[:round_number % len(tools)]
        for label, run in turn:
            times[label].append(run())

    archive_bytes = os.path.getsize(args.archive)
    print(f"\n  payload: {archive_bytes / 2**20:.1f} MiB ZIP, {len(os.listdir(args.payload))} entries,"
          f" {unpacked_bytes / 2**20:.1f} MiB unpacked; median of {args.runs} runs")
    reference = statistics.median(times["unzip"])
    print(f"  {'':36} {'seconds':>8} {'MiB/s':>7} {'vs unzip':>9}")
    for label, _ in tools:
        median = statistics.median(times[label])
        rate = f"{unpacked_bytes / 2**20 / median:7.1f}" if label in unpackers else f"{'-':>7}"
        print(f"  {label:36} {median:8.2f} {rate} {median / reference:8.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
