#!/usr/bin/env bash
# Makes the packages with CPack, into build/packages/:
#   plainsfx_<version>_amd64.deb and plainsfx-<version>-linux-x86_64.tar.gz   the native build
#   plainsfx-<version>-windows.zip   the win32 build's plainsfx-pack.exe and zipread.exe, with
#                                    the stubs beside them
# each with a .sha256 beside it, then checks the .deb with lintian (no errors allowed; the
# warnings that stay are listed in the README). Every package carries the same two stubs, the
# ones the native build cross-builds (MinSizeRel, in build/native/stubs/<arch>). Each build is
# configured and built first (a build made already, as by scripts/test.sh, is only brought up
# to date); the Windows zip needs Wine's 32-bit loader no more than the win32 build does.
#
# Every time written into the packages is SOURCE_DATE_EPOCH, by default the last commit's, so
# that packages of the same commit come out byte for byte the same.
set -euo pipefail
cd "$(dirname "$0")/.."

"./scripts/install-deps.sh"
jobs=$(nproc)
out=build/packages

if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi

for preset in native win32; do
    echo "package: the $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done

rm -rf "$out"
mkdir -p "$out"
# A native build without both stubs would make packages whose packer needs --stub.
for arch in win32 win64; do
    if [ ! -f "build/native/tools/plainsfx-stub-$arch.exe" ]; then
        echo "package: the native build has no $arch stub (PLAINSFX_WINDOWS_STUBS)" >&2
        exit 1
    fi
done
cpack --config build/native/CPackConfig.cmake -B "$out"
# The win32 build's programs and documents (CMake's default component), the native build's
# stubs.
stubs=$PWD/build/native/stubs
cpack --config build/win32/CPackConfig.cmake -B "$out" -D "CPACK_INSTALL_CMAKE_PROJECTS=\
$PWD/build/win32;plainsfx;Unspecified;/;$stubs/win32;plainsfx;stubs;/;$stubs/win64;plainsfx;stubs;/"
rm -rf "$out/_CPack_Packages"

echo "package: lintian"
lintian --fail-on error "$out"/plainsfx_*.deb
ls -l "$out"
