#!/usr/bin/env bash
# Installs what building and testing plainsfx needs on a Debian machine (or only the packages
# named as arguments), asking apt-get only for the ones that are missing. Runs as root, or
# through sudo when that is at hand.
set -euo pipefail

packages=(
    cmake ninja-build g++ zlib1g-dev googletest python3      # native build and tests
    clang libclang-rt-14-dev                                  # libFuzzer with ASan and UBSan
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev # the Windows builds
    wine64                                                    # running the win64 build here
    zip unzip libarchive-tools                                # peers for interoperability tests
)

[ $# -eq 0 ] || packages=("$@")

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
