#!/usr/bin/env bash
# The packing benchmark: plainsfx-pack beside zip -9, and beside itself with --jobs 1, in one
# run, on two payloads it makes from what this machine has (nothing is shipped):
#   - the Windows programs of Debian's wine32 package (/usr/lib/i386-linux-gnu/wine/i386-windows),
#     with a copy of its notepad.exe as setup.exe;
#   - 256 MiB of incompressible data (the same bytes every run) and a small setup.exe.
#
#   bench/pack.sh           # BENCH_RUNS=1 timed run per tool by default
#
# Installs what it needs when missing (apt-get), builds plainsfx-pack in Release with the win32
# stub under build/bench/pack, and prints, for each payload, each tool's time and the size of
# its deflate data (the entries' compressed data, from the same files under the same names),
# and both as ratios to zip -9. The machine's load is printed before and after: other work on
# it slows every tool, and not alike.
#
# Environment: BENCH_RUNS (timed runs per tool, the median printed; default 1), BENCH_DIR
# (default build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${BENCH_RUNS:-1}
work=${BENCH_DIR:-$root/build/bench}
programs=/usr/lib/i386-linux-gnu/wine/i386-windows

"./scripts/install-deps.sh" cmake ninja-build g++ zlib1g-dev libdeflate-dev python3 zip \
    python3-pefile g++-mingw-w64-i686 wine32:i386

mkdir -p "$work"
echo "building plainsfx-pack (Release) and the win32 stub..."
cmake --preset native -B "$work/pack" -DCMAKE_BUILD_TYPE=Release -DPLAINSFX_TESTS=OFF \
    >"$work/pack-configure.log" 2>&1 || { cat "$work/pack-configure.log"; exit 1; }
cmake --build "$work/pack" --target plainsfx-pack plainsfx_stub_win32 -j2 \
    >"$work/pack-build.log" 2>&1 || { cat "$work/pack-build.log"; exit 1; }

# The payload folders: links to the programs (both tools follow them), and the noise.
payloads=$work/pack-payloads
rm -rf "$payloads"
mkdir -p "$payloads/programs" "$payloads/noise"
if [ ! -d "$programs" ]; then
    echo "bench: $programs is missing: wine32 is not installed" >&2
    exit 1
fi
for file in "$programs"/*; do
    [ -f "$file" ] && ln -s "$file" "$payloads/programs/"
done
cp "$programs/notepad.exe" "$payloads/programs/setup.exe"
cp "$programs/notepad.exe" "$payloads/noise/setup.exe"
python3 -c '
import random, sys
rng = random.Random(16)
for _ in range(256):
    sys.stdout.buffer.write(rng.randbytes(1 << 20))
' >"$payloads/noise/noise.bin"

# Debian's Python, which python3-pefile serves.
/usr/bin/python3 bench/pack_compare.py --packer "$work/pack/tools/plainsfx-pack" \
    --stub "$work/pack/tools/plainsfx-stub-win32.exe" --work "$work/pack-out" --runs "$runs" \
    "wine32's Windows programs=$payloads/programs" "256 MiB of noise=$payloads/noise"
