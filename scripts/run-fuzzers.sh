#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time, seeded with the project's
# ZIP fixtures, and fails on any finding (a crash, a sanitizer report, a hang or a leak).
# usage: run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
# Seeds: every fixture and corpus ZIP, copied so the run never writes into the tree.
find "$root/tests/fixtures" -type f \( -name '*.zip' -o -name '*.jar' -o -name '*.apk' \
    -o -name '*.whl' -o -name '*.xps' -o -name '*.pptx' \) -size -256k \
    -exec cp {} "$work/corpus/" \;

for target in "$build"/tests/fuzz/*_fuzzer; do
    name=$(basename "$target")
    echo "$name: ${seconds}s from $(ls "$work/corpus" | wc -l) seeds"
    (cd "$work" && "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=262144 -print_final_stats=1 "$work/corpus") 2>&1 | tail -n 25
    status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ]; then
        echo "$name: finding (exit $status); the input is in the lines above" >&2
        exit 1
    fi
done
