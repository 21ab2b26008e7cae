#!/usr/bin/env bash
# The whole test run: native tests, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, both Windows cross builds, the win64 tests under wine64, and a
# bounded fuzzing run. Fails as soon as a stage fails.
set -euo pipefail
cd "$(dirname "$0")/.."

"./scripts/install-deps.sh"
jobs=$(nproc)
fuzz_seconds=${PLAINSFX_FUZZ_SECONDS:-60}

stage() { printf '\n=== %s ===\n' "$*"; }

for preset in native native-sanitize; do
    stage "$preset: build and test"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done

stage "win32: the product build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"

stage "win64: build, and test under wine64"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
. scripts/wine-env.sh
ctest --preset win64 -j "$jobs"

stage "fuzz: ${fuzz_seconds} s per target"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
scripts/run-fuzzers.sh build/fuzz "$fuzz_seconds"

stage "all stages passed"
