#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time, seeded with the project's
# ZIP fixtures, and fails on any finding (a crash, a sanitizer report, a hang or a leak). The
# input behind a finding is kept in BUILD_DIR/fuzz-findings and printed in hex.
# usage: run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$build/fuzz-findings
mkdir -p "$work/corpus" "$findings"
# Seeds: every fixture and corpus ZIP, copied so the run never writes into the tree.
find "$root/tests/fixtures" -type f \( -name '*.zip' -o -name '*.jar' -o -name '*.apk' \
    -o -name '*.whl' -o -name '*.xps' -o -name '*.pptx' \) -size -256k \
    -exec cp {} "$work/corpus/" \;

for target in "$build"/tests/fuzz/*_fuzzer; do
    name=$(basename "$target")
    echo "$name: ${seconds}s from $(ls "$work/corpus" | wc -l) seeds"
    status=0
    (cd "$work" && "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=262144 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
        "$work/corpus") >"$work/$name.log" 2>&1 || status=$?
    tail -n 25 "$work/$name.log"
    if [ "$status" -ne 0 ]; then
        echo "$name: finding (exit $status); kept in $findings:" >&2
        for artifact in "$findings/$name"-*; do
            [ -f "$artifact" ] || continue
            echo "== $artifact" >&2
            od -A d -t x1 "$artifact" | head -n 64 >&2
        done
        exit 1
    fi
done
