#!/usr/bin/env bash
# Where zipread's extraction time goes, on the benchmark's payload (run bench/run.sh first):
# the system calls of zipread and of the zlib limit (strace -c), then a perf call-graph
# profile of zipread built with frame pointers (perf may be refused on some machines; the
# strace part still runs).
#
#   bench/profile.sh [name|memory]      # the source kind zipread opens the archive with
set -euo pipefail
cd "$(dirname "$0")/.."
work=${BENCH_DIR:-$PWD/build/bench}
archive=$work/data/payload.zip
source_kind=${1:-name}
[ -f "$archive" ] && [ -x "$work/inflate_limit" ] ||
    { echo "profile: run bench/run.sh first (it makes the payload and the limit)" >&2; exit 1; }

"./scripts/install-deps.sh" strace linux-perf || echo "profile: could not install strace and perf" >&2

# The Release build again, with symbols and frame pointers for the call graph.
prof=$work/zipread-prof
cmake --preset native -B "$prof" -DCMAKE_BUILD_TYPE=Release -DPLAINSFX_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS=-g -fno-omit-frame-pointer" >/dev/null
cmake --build "$prof" --target zipread -j2 >/dev/null
zipread=$prof/tools/zipread
out=$work/out/profile
report=$work/profile
mkdir -p "$report"

echo "== system calls: zipread extract --source $source_kind"
rm -rf "$out"
strace -c -o "$report/strace-zipread.txt" "$zipread" extract "$archive" "$out" \
    --source "$source_kind"
head -20 "$report/strace-zipread.txt"
echo
echo "== system calls: zlib limit"
rm -rf "$out"
strace -c -o "$report/strace-limit.txt" "$work/inflate_limit" "$archive" "$out"
head -14 "$report/strace-limit.txt"
echo

echo "== perf: zipread extract --source $source_kind (inclusive share of samples)"
rm -rf "$out"
if perf record -g -o "$report/perf.data" "$zipread" extract "$archive" "$out" \
    --source "$source_kind" >/dev/null 2>"$report/perf-record.log"; then
    perf report -i "$report/perf.data" --stdio --children --sort sym 2>/dev/null |
        grep -E '^ +[0-9]' | grep -v '\[k\]' | cut -c1-100 | head -40
    echo "(full report: perf report -i $report/perf.data)"
else
    echo "perf record failed:"; cat "$report/perf-record.log"
fi
rm -rf "$out"
