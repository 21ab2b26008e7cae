#!/usr/bin/env bash
# The extraction benchmark: zipread against unzip, bsdtar and a bare zlib loop, in one run.
#
#   bench/run.sh            # BENCH_RUNS=5 timed runs per tool by default
#
# Installs what it needs when missing (apt-get), builds zipread in Release under
# build/bench/zipread and the zlib limit program, makes (once; reruns reuse it) a fixed
# ~240 MiB payload tree and its zip under build/bench/data, checks every extractor's tree
# against unzip's, then times them side by side and prints the table.
#
# Environment: BENCH_RUNS (timed runs per tool, default 5), BENCH_DIR (default build/bench),
# BENCH_EXTRA (space-separated LABEL=PATH: other zipread builds to time beside this one).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS
runs=${BENCH_RUNS:-5}
work=${BENCH_DIR:-$root/build/bench}

# --- what the benchmark needs --------------------------------------------------------------
"./scripts/install-deps.sh" cmake ninja-build g++ gcc zlib1g-dev python3 zip unzip libarchive-tools

# --- builds -------------------------------------------------------------------------------
mkdir -p "$work"
echo "building zipread (Release) and the zlib limit program..."
cmake --preset native -B "$work/zipread" -DCMAKE_BUILD_TYPE=Release -DPLAINSFX_TESTS=OFF \
    >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/zipread" --target zipread -j2 >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
zipread=$work/zipread/tools/zipread
limit=$work/inflate_limit
cc -O2 -Wall -Wextra -Werror -o "$limit" bench/inflate_limit.c -lz

# --- the payload --------------------------------------------------------------------------
# Remade only when the generator changes (its checksum is the stamp).
data=$work/data
archive=$data/payload.zip
stamp=$(sha256sum bench/make_tree.py | cut -c1-16)
if [ ! -f "$archive" ] || [ "$(cat "$data/stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "making the payload tree and its zip (once)..."
    rm -rf "$data"
    mkdir -p "$data"
    python3 bench/make_tree.py "$data/payload"
    (cd "$data" && zip -r -q payload.zip payload)
    echo "$stamp" >"$data/stamp"
fi
size=$(stat -c %s "$archive")
entries=$(unzip -Z1 "$archive" | wc -l)
if [ "$size" -ge $((4 * 1024 * 1024 * 1024)) ] || [ "$entries" -ge 65535 ]; then
    echo "bench: the archive needs 64-bit ZIP ($size bytes, $entries entries)" >&2
    exit 1
fi

# --- the comparison -----------------------------------------------------------------------
extra=()
for candidate in ${BENCH_EXTRA:-}; do
    extra+=(--extra "$candidate")
done
python3 bench/compare.py --archive "$archive" --work "$work/out" --zipread "$zipread" \
    --limit "$limit" --runs "$runs" "${extra[@]}"
echo
echo "benchmark total: $((SECONDS - started)) s"
