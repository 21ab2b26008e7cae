#!/usr/bin/env bash
# The main job: build the sample installer of the product (win32), show its branding (icon,
# version details, the level its manifest asks for), and run it under Wine on a headless
# screen of its own; show the folder it unpacked to, its files, what its setup.exe
# recorded, and the folder's paths registered for deletion at the next start; then restart Wine
# ("wineboot -r", in a prefix that belongs to this job) and show that the folder is gone. On a
# kernel that runs no 32-bit programs it does the same with the win64 build, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

"./scripts/install-deps.sh"

# Whether this kernel runs 32-bit programs is asked by running one: Wine's 32-bit loader.
preset=win32
emulator=/usr/lib/wine/wine
status=0
answer=$("$emulator" --version 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
    if [[ $answer == *"Exec format error"* ]]; then
        echo "This kernel runs no 32-bit programs: running the win64 build instead."
        preset=win64
        emulator=/usr/lib/wine/wine64
    else
        echo "Wine's 32-bit loader does not start: $answer" >&2
        exit 1
    fi
fi

echo "== building the sample installer ($preset)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target plainsfx_sample_installer -j "$(nproc)" >/dev/null
installer=build/$preset/sample/plainsfx-installer.exe
ls -l "$installer"

echo "== its branding, as pefile reads it"
/usr/bin/python3 - "$installer" <<'EOF'
import re, struct, sys
import pefile
pe = pefile.PE(sys.argv[1])
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for name in kind.directory.entries:
        for language in name.directory.entries:
            data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
            if kind.id == 14:
                sizes = [f"{data[6 + 14 * i] or 256} x {data[7 + 14 * i] or 256}"
                         for i in range(struct.unpack_from("<H", data, 4)[0])]
                print(f"  icon: {', '.join(sizes)} pixels")
            if kind.id == 24:
                level = re.search(rb'requestedExecutionLevel level="(\w+)"', data)
                print(f"  the manifest asks for: {level.group(1).decode() if level else 'nothing'}")
fixed = pe.VS_FIXEDFILEINFO[0]
print(f"  file version (fixed part): {fixed.FileVersionMS >> 16}.{fixed.FileVersionMS & 0xFFFF}."
      f"{fixed.FileVersionLS >> 16}.{fixed.FileVersionLS & 0xFFFF}")
for info in pe.FileInfo[0]:
    for table in getattr(info, "StringTable", []):
        for key, value in table.entries.items():
            print(f"  {key.decode()}: {value.decode()}")
EOF

# A prefix of this job's own: the restart at its end touches the whole prefix.
export WINEPREFIX=$PWD/build/main-wineprefix
python3 tests/gui/with_screen.py --wine -- \
    python3 tests/installer/installer_under_wine.py sample --show --emulator "$emulator" \
    --payload "build/$preset/sample/payload" --installer "$installer"
