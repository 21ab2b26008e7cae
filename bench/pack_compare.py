#!/usr/bin/env python3
"""Times plainsfx-pack (with a job for each core, and with --jobs 1) beside zip -9 on payload
folders (wall-clock seconds, and the processor seconds the run used, which other work on the
machine disturbs less), and compares the deflate data each writes: the sum of the entries'
compressed sizes, read from the ZIP that zip writes and from RCDATA 1 of the installer that
plainsfx-pack writes. Both archives must hold the same names with the same bytes (checked by
CRC-32 and size).

usage: pack_compare.py --packer PROGRAM --stub STUB --work DIR [--runs N] LABEL=FOLDER...
"""
import argparse
import io
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

import pefile

RT_RCDATA = 10


def payload_of(installer):
    pe = pefile.PE(installer, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    for type_ in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_.id == RT_RCDATA:
            for name in type_.directory.entries:
                if name.id == 1:
                    data = name.directory.entries[0].data.struct
                    return pe.get_data(data.OffsetToData, data.Size)
    sys.exit(f"{installer}: no RCDATA 1")


def contents(archive):
    """{name: (crc, size)}, the deflate data's size, the stored entries."""
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        return ({i.filename: (i.CRC, i.file_size) for i in infos},
                sum(i.compress_size for i in infos),
                sum(1 for i in infos if i.compress_type == zipfile.ZIP_STORED))


def processor_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, runs, cwd=None, output=None):
    """The median wall-clock and processor times of `runs` runs; `output` is removed before
    each (zip -r adds to an archive that is there)."""
    seconds, processor = [], []
    for _ in range(runs):
        if output and os.path.exists(output):
            os.remove(output)
        started, used = time.monotonic(), processor_seconds()
        subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
        seconds.append(time.monotonic() - started)
        processor.append(processor_seconds() - used)
    return statistics.median(seconds), statistics.median(processor)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--packer", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("payloads", nargs="+")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    cores = len(os.sched_getaffinity(0))
    print(f"{cores} cores, load average {load()} at the start; median of {args.runs} run(s)")

    failed = False
    for number, payload in enumerate(args.payloads):
        label, folder = payload.split("=", 1)
        files = [n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n))]
        size = sum(os.path.getsize(os.path.join(folder, n)) for n in files)
        print(f"\n{label}: {len(files)} files, {size / 2**20:.1f} MiB")
        zipped = os.path.join(args.work, f"{number}.zip")
        seconds = timed(["zip", "-9", "-q", "-r", zipped, "."], args.runs, cwd=folder,
                        output=zipped)
        results = {"zip -9": (*seconds, *contents(zipped))}
        images = []
        for jobs in ("1", str(cores)):
            out = os.path.join(args.work, f"{number}-{jobs}.exe")
            seconds = timed([args.packer, folder, "-o", out, "--stub", args.stub, "--quiet",
                             "--jobs", jobs], args.runs)
            results[f"plainsfx-pack --jobs {jobs}"] = (*seconds,
                                                       *contents(io.BytesIO(payload_of(out))))
            images.append(out)

        base_seconds, _, base_names, base_data, _ = results["zip -9"]
        print(f"  {'':24} {'seconds':>8} {'x zip -9':>8} {'cpu s':>7} {'deflate data':>13} "
              f"{'x zip -9':>8} {'stored':>6}")
        for tool, (seconds, processor, names, data, stored) in results.items():
            print(f"  {tool:24} {seconds:8.1f} {seconds / base_seconds:8.2f} {processor:7.1f} "
                  f"{data:13,} {data / base_data:8.3f} {stored:6}")
            if names != base_names:
                print(f"  {tool}: the names or bytes differ from zip -9's archive")
                failed = True
        with open(images[0], "rb") as a, open(images[1], "rb") as b:
            same = a.read() == b.read()
        print(f"  the installers of --jobs 1 and {cores} jobs are "
              + ("the same, byte for byte" if same else "DIFFERENT"))
        failed = failed or not same
    print(f"\nload average {load()} at the end")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
