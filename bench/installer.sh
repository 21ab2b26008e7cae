#!/usr/bin/env bash
# The installer benchmark: the stub's size beside the installers people use instead, where its
# bytes go, and the whole run of an installer with a 50 MiB payload under Wine beside unzip.
#
#   bench/installer.sh      # BENCH_RUNS=5 timed runs each by default
#
# Builds the product (the win32 preset, tests off) under build/bench/win32, prints
# bench/stub_parts.py's tables for its stub, makes (once; reruns reuse it) a flat payload of
# text and incompressible files with a setup.exe that exits at once, zips it with Info-ZIP,
# packs it with plainsfx-pack, and times the installer under Wine's 32-bit loader on a headless
# screen in a Wine prefix of its own (tests/gui/with_screen.py), beside unzip
# (bench/installer_run.py).
#
# Environment: BENCH_RUNS (default 5), BENCH_DIR (default build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS
runs=${BENCH_RUNS:-5}
work=${BENCH_DIR:-$root/build/bench}
stub=tools/plainsfx-stub-win32.exe
loader=/usr/lib/wine/wine

"./scripts/install-deps.sh" cmake ninja-build python3 python3-pefile g++-mingw-w64-i686 \
    libz-mingw-w64-dev wine32:i386 xvfb zip unzip

# --- the product build ----------------------------------------------------------------------
build=$work/win32
mkdir -p "$work"
echo "building the product stub and plainsfx-pack (win32)..."
cmake --preset win32 -B "$build" -DPLAINSFX_TESTS=OFF >"$work/win32-configure.log" 2>&1 ||
    { cat "$work/win32-configure.log"; exit 1; }
ninja -C "$build" -j2 "$stub" tools/plainsfx-pack.exe >"$work/win32-build.log" 2>&1 ||
    { cat "$work/win32-build.log"; exit 1; }

# --- size ------------------------------------------------------------------------------------
/usr/bin/python3 bench/stub_parts.py "$build" "$stub"

# --- the run ---------------------------------------------------------------------------------
if ! "$loader" --version >/dev/null 2>&1; then
    echo "bench: Wine's 32-bit loader does not run here; the installer run is not timed" >&2
    exit 1
fi
data=$work/installer-data
stamp=$(sha256sum bench/installer_payload.py | cut -c1-16)
if [ ! -f "$data/payload.zip" ] || [ "$(cat "$data/stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "making the 50 MiB payload and its zip (once)..."
    rm -rf "$data"
    mkdir -p "$data/payload"
    printf 'int __stdcall WinMain(void *a, void *b, char *c, int d) { return 0; }\n' \
        >"$data/setup.c"
    i686-w64-mingw32-gcc -Os -s -mwindows -o "$data/payload/setup.exe" "$data/setup.c"
    python3 bench/installer_payload.py "$data/payload"
    (cd "$data/payload" && zip -q -X ../payload.zip ./*)
    echo "$stamp" >"$data/stamp"
fi

export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the benchmark's Wine prefix (once)..."
    "$loader" wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
fi
mkdir -p "$data/small"
cp "$data/payload/setup.exe" "$data/small/"
for name in installer small; do
    source=payload.zip
    [ "$name" = small ] && source=small
    "$loader" "$build/tools/plainsfx-pack.exe" "Z:$data/$source" -o "Z:$data/$name.exe" \
        --stub "Z:$build/$stub" >/dev/null
done

# The packing's server ends first. The timed runs start Wine's server and desktop on a screen of
# their own, in the prefix kept for screens (wineprefix-screen, its windows unmanaged: with no
# window manager there, Wine would wait two seconds for one to withdraw the hidden square).
/usr/lib/wine/wineserver -w 2>/dev/null || true
python3 tests/gui/with_screen.py --wine -- python3 bench/installer_run.py \
    --installer "$data/installer.exe" --small-installer "$data/small.exe" \
    --setup "$data/payload/setup.exe" \
    --archive "$data/payload.zip" --payload "$data/payload" --work "$work" --loader "$loader" \
    --runs "$runs"
echo
echo "benchmark total: $((SECONDS - started)) s"
