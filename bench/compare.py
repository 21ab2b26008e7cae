#!/usr/bin/env python3
"""Times the extractors side by side on one archive and prints the table (run by run.sh).

    compare.py --archive ZIP --work DIR --zipread PATH --limit PATH [--runs N]
               [--extra LABEL=PATH ...]

Every run extracts the whole archive into a fresh, empty folder under DIR (the same disk as
the archive). Removing the previous folder, making the new one and a sync happen before the
clock starts; the clock covers the extractor's process alone. The tools take turns, and the
order rotates each round, so a slow moment of the machine does not land on one tool only.
The page cache cannot be dropped here (no root is assumed), so one untimed round first warms
it; that round's output is also compared (diff -r) with unzip's, so that no broken
extraction is timed.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time


def tools(archive, zipread, limit, extra):
    """(label, command for an output folder) for every extractor; unzip is the reference."""
    candidates = []
    for candidate in extra:
        label, _, path = candidate.partition("=")
        candidates += [
            (f"{label} (name)", lambda d, p=path: [p, "extract", archive, d]),
            (f"{label} (memory)", lambda d, p=path: [p, "extract", archive, d, "--source", "memory"]),
        ]
    return [
        ("zipread (name)", lambda d: [zipread, "extract", archive, d]),
        ("zipread (memory)", lambda d: [zipread, "extract", archive, d, "--source", "memory"]),
    ] + candidates + [
        ("unzip", lambda d: ["unzip", "-q", "-o", archive, "-d", d]),
        ("bsdtar", lambda d: ["bsdtar", "-xf", archive, "-C", d]),
        ("zlib limit", lambda d: [limit, archive, d]),
    ]


def folder_for(work, label):
    return os.path.join(work, "".join(c if c.isalnum() else "-" for c in label).strip("-"))


def fresh(folder):
    if os.path.lexists(folder):
        subprocess.run(["rm", "-rf", folder], check=True)
    os.makedirs(folder)
    os.sync()


def run_once(label, command, folder):
    """Wall, user and system seconds of one extraction into a fresh `folder`."""
    fresh(folder)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command(folder), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"bench: {label} failed (exit {done.returncode}):\n"
                 f"{done.stderr.decode(errors='replace')[:2000]}")
    return wall, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime


def describe(archive, zipread):
    """Entry count and total uncompressed bytes, from zipread's list."""
    listing = subprocess.run([zipread, "list", archive], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    total = sum(int(line.split("\t")[3]) for line in listing)
    return len(listing), total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--archive", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--zipread", required=True)
    parser.add_argument("--limit", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--extra", action="append", default=[], metavar="LABEL=PATH",
                        help="another zipread build to time as well (both sources)")
    args = parser.parse_args()
    archive = os.path.abspath(args.archive)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)

    entries, uncompressed = describe(archive, args.zipread)
    size = os.path.getsize(archive)
    print(f"archive: {archive}")
    print(f"  {size / 2**20:.1f} MiB, {entries} entries, {uncompressed / 2**20:.1f} MiB "
          f"uncompressed; {args.runs} timed runs per tool")

    extractors = tools(archive, args.zipread, args.limit, args.extra)
    unzip_folder = folder_for(work, "unzip")

    # Warm-up round, untimed; every tree is checked against unzip's.
    print("warm-up and check (diff -r against unzip's tree)...", flush=True)
    run_once("unzip", dict(extractors)["unzip"], unzip_folder)
    for label, command in extractors:
        if label == "unzip":
            continue
        folder = folder_for(work, label)
        run_once(label, command, folder)
        diff = subprocess.run(["diff", "-r", "-q", unzip_folder, folder], capture_output=True,
                              text=True)
        if diff.returncode != 0:
            sys.exit(f"bench: {label}'s tree differs from unzip's:\n{diff.stdout[:2000]}"
                     f"{diff.stderr[:2000]}")
        print(f"  {label}: same tree as unzip")

    results = {label: [] for label, _ in extractors}
    for round_index in range(args.runs):
        shift = round_index % len(extractors)
        for label, command in extractors[shift:] + extractors[:shift]:
            results[label].append(run_once(label, command, folder_for(work, label)))
        print(f"  round {round_index + 1}/{args.runs} done", flush=True)
    for label, _ in extractors:
        shutil.rmtree(folder_for(work, label), ignore_errors=True)

    median = {label: statistics.median(r[0] for r in runs) for label, runs in results.items()}
    print()
    width = max(18, max(len(label) for label in results))
    header = (f"{'tool':<{width}} {'median s':>9} {'min s':>8} {'user s':>8} {'sys s':>7} "
              f"{'MiB/s':>7} {'x unzip':>8} {'x limit':>8}")
    print(header)
    print("-" * len(header))
    for label, runs in results.items():
        walls = [r[0] for r in runs]
        print(f"{label:<{width}} {median[label]:>9.3f} {min(walls):>8.3f} "
              f"{statistics.median(r[1] for r in runs):>8.3f} "
              f"{statistics.median(r[2] for r in runs):>7.3f} "
              f"{uncompressed / 2**20 / median[label]:>7.1f} "
              f"{median[label] / median['unzip']:>8.2f} "
              f"{median[label] / median['zlib limit']:>8.2f}")
    print("(median and min: wall seconds; user, sys: median CPU seconds; x: ratio of medians)")
    print()
    for label in ("zipread (name)", "zipread (memory)"):
        to_unzip = median[label] / median["unzip"]
        to_limit = median[label] / median["zlib limit"]
        verdict = "met" if to_unzip <= 1.0 and to_limit <= 1.10 else "NOT met"
        print(f"targets (<= 1.00 x unzip, <= 1.10 x limit) for {label}: {verdict} "
              f"({to_unzip:.2f} x unzip, {to_limit:.2f} x limit)")


if __name__ == "__main__":
    main()
