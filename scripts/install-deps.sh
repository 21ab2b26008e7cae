#!/usr/bin/env bash
# Installs what building and testing plainsfx needs on a Debian machine (or only the packages
# named as arguments), asking apt-get only for the ones that are missing. Runs as root, or
# through sudo when that is at hand. The product is a 32-bit program, so Wine's 32-bit loader
# (wine32 from the i386 architecture) comes beside wine64. Run as root without arguments, it
# also makes the system user that the Windows suites run as under Wine.
set -euo pipefail

packages=(
    cmake ninja-build g++ zlib1g-dev googletest python3      # native build and tests
    libdeflate-dev                                            # the packer's deflate (native)
    clang libclang-rt-14-dev                                  # libFuzzer with ASan and UBSan
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev # the Windows builds
    wine64 wine32:i386                                        # running both Windows builds here
    xvfb xauth xdotool imagemagick                            # windows on a headless screen
    zip unzip libarchive-tools                                # peers for interoperability tests
    python3-pefile osslsigncode openssl                       # checking and signing installers
    icoutils                                                  # reading installers' icons back
    dpkg-dev                                                  # apt-get source (zlib for the stub)
    lintian                                                   # checking the Debian package
)

[ $# -eq 0 ] || packages=("$@")

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The Windows suites run again under Wine as this user when the tests run as root: Wine keeps
# read-only as the absence of the Unix write bits, which root writes past
# (tests/support/unprivileged_wine.py). Only a root run needs it, so only a root run makes it.
test_user=plainsfx-tests
if [ $# -eq 0 ] && [ "$(id -u)" -eq 0 ] && ! getent passwd "$test_user" >/dev/null; then
    echo "making the system user $test_user, home /var/lib/$test_user"
    useradd --system --user-group --create-home --home-dir "/var/lib/$test_user" \
        --shell /usr/sbin/nologin "$test_user"
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Packages of another architecture need it added before apt-get update sees them.
for package in "${missing[@]}"; do
    case $package in
    *:i386)
        dpkg --print-foreign-architectures | grep -qx i386 ||
            "${sudo[@]}" dpkg --add-architecture i386
        ;;
    esac
done

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
