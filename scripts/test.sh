#!/usr/bin/env bash
# The whole test run: native tests (the native preset builds at -O3, as a user's Release build
# does, so that no warning of that level goes unseen), the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, both Windows cross builds with their tests under Wine (the win32
# product build under the 32-bit loader, win64 under wine64), each stub held against one more
# build of it in a folder of its own, the packages made from those builds and checked from a
# user's side, and a bounded fuzzing run. Every preset makes warnings errors. Fails as soon as a
# stage fails.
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

stage "win32: the product build, and its tests under Wine's 32-bit loader"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
# The stub is reproducible: the native build made the same stub (MinSizeRel, the same toolchain)
# in a build of its own, configured and built in build/native/stubs/win32; both are the same
# bytes, and neither holds a path of this tree, where every build folder lies.
python3 tests/stub/check_reproducible.py build/native/tools/plainsfx-stub-win32.exe \
    build/win32/tools/plainsfx-stub-win32.exe --folder "$PWD"
# Whether this kernel runs 32-bit programs is asked by running one: Wine's 32-bit loader, an
# i386 program itself. Only "Exec format error" skips the stage; any other failure fails it.
win32_status=0
win32_loader=$(/usr/lib/wine/wine --version 2>&1) || win32_status=$?
if [ "$win32_status" -eq 0 ]; then
    . scripts/wine-env.sh
    ctest --preset win32 -j "$jobs"
elif [[ $win32_loader == *"Exec format error"* ]]; then
    echo "win32 stage skipped: this kernel runs no 32-bit programs"
else
    echo "win32: Wine's 32-bit loader does not start: $win32_loader" >&2
    exit 1
fi

stage "win64: build, and test under wine64"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
# This stub is built otherwise than the native build's win64 stub (RelWithDebInfo, not
# MinSizeRel), so the same configuration builds it once more, alone, in a folder of its own
# (some twenty files); the native build's is checked for a time and the paths of the tree.
cmake --preset win64 -B build/win64-stub -DPLAINSFX_TESTS=OFF >/dev/null
cmake --build build/win64-stub --target plainsfx_stub -j "$jobs"
python3 tests/stub/check_reproducible.py build/win64/tools/plainsfx-stub-win64.exe \
    build/win64-stub/tools/plainsfx-stub-win64.exe --folder "$PWD"
python3 tests/stub/check_reproducible.py build/native/tools/plainsfx-stub-win64.exe --folder "$PWD"
. scripts/wine-env.sh
ctest --preset win64 -j "$jobs"

stage "packages: scripts/package.sh, then each way of installing as a user would"
if [ "$win32_status" -eq 0 ]; then
    scripts/package.sh
    # Installs the .deb on this machine and removes it again; the installers it makes run under
    # Wine's 32-bit loader on a screen, in a prefix of their own.
    WINEPREFIX="$PWD/build/packages-wineprefix" python3 tests/gui/with_screen.py --wine -- \
        /usr/bin/python3 tests/packages/packages_check.py install tarball deb zip again \
        --source . --build build/native --packages build/packages
else
    echo "packages stage skipped: the Windows zip and the installers need the 32-bit loader"
fi

stage "fuzz: every target for ${fuzz_seconds} s, side by side"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
scripts/run-fuzzers.sh build/fuzz "$fuzz_seconds"

stage "all stages passed"
