#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time, side by side (one process per
# target, so the stage takes SECONDS however many targets there are, given a core for each),
# every target seeded with the project's ZIP fixtures, and fails on any finding (a crash, a
# sanitizer report, a hang or a leak). The input behind a finding is kept in
# BUILD_DIR/fuzz-findings and printed in hex.
# usage: run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
pids=()
# A run stopped half way stops its fuzzers too.
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
findings=$build/fuzz-findings
mkdir -p "$work/seeds" "$findings"
# Seeds: every fixture and corpus ZIP, copied so the run never writes into the tree.
find "$root/tests/fixtures" -type f \( -name '*.zip' -o -name '*.jar' -o -name '*.apk' \
    -o -name '*.whl' -o -name '*.xps' -o -name '*.pptx' \) -size -256k \
    -exec cp {} "$work/seeds/" \;

targets=("$build"/tests/fuzz/*_fuzzer)
for target in "${targets[@]}"; do
    name=$(basename "$target")
    # A corpus of its own: each target keeps what widens its own coverage.
    cp -r "$work/seeds" "$work/corpus-$name"
    echo "$name: ${seconds}s from $(ls "$work/seeds" | wc -l) seeds"
    (cd "$work" && exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=262144 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
        "$work/corpus-$name") >"$work/$name.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    name=$(basename "${targets[$i]}")
    status=0
    wait "${pids[$i]}" || status=$?
    echo "== $name"
    tail -n 25 "$work/$name.log"
    if [ "$status" -ne 0 ]; then
        echo "$name: finding (exit $status); kept in $findings:" >&2
        for artifact in "$findings/$name"-*; do
            [ -f "$artifact" ] || continue
            echo "== $artifact" >&2
            od -A d -t x1 "$artifact" | head -n 64 >&2
        done
        failed=1
    fi
done
pids=()
exit "$failed"
