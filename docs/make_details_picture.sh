#!/usr/bin/env bash
# Makes docs/installer-details.png: the sample installer's icon and version details as Windows
# reads them, shown by the branding checks' installer_details program under Wine on a screen of
# its own (tests/gui/with_screen.py) and taken with ImageMagick's import. The icon comes from the
# shell (SHGetFileInfoA) and from the loader in each size of the icon group (LoadImageA), the
# details from the version library (GetFileVersionInfoA, VerQueryValueW).
#
#     docs/make_details_picture.sh [BUILD]      (default: build/win32, built)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--on-screen" ]; then
    build=${1:-build/win32}
    for file in "$build/sample/plainsfx-installer.exe" "$build/tests/pack/installer_details.exe"; do
        [ -f "$file" ] || { echo "no $file: build the Windows build first" >&2; exit 1; }
    done
    emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt")
    . scripts/wine-env.sh
    exec python3 tests/gui/with_screen.py --size 1024x768 --wine -- \
        bash docs/make_details_picture.sh --on-screen "$build" "$emulator"
fi

build=$2
emulator=$3
# Windows shows a program's own icon for it: .exe files are "exefile", whose icon is "%1", the
# file's first icon group. A Wine prefix has the second part only.
"$emulator" reg add 'HKCR\.exe' /ve /d exefile /f >/dev/null 2>&1
installer="Z:$(realpath "$build/sample/plainsfx-installer.exe" | tr / '\\')"
"$emulator" "$build/tests/pack/installer_details.exe" "$installer" --window \
    FileDescription ProductName CompanyName FileVersion ProductVersion LegalCopyright \
    OriginalFilename Comments </dev/null >/dev/null 2>&1 &
shown=$!
window=$(timeout 60 xdotool search --sync --name '^Installer details$' | head -n 1)
sleep 2 # the first paint
import -window "$window" docs/installer-details.png
kill "$shown"
wait "$shown" 2>/dev/null || true
echo "wrote docs/installer-details.png"
