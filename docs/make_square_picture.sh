#!/usr/bin/env bash
# Makes docs/progress-square.png, the README's picture of the progress square at 0, 50 and 75,
# from real screenshots: those the squareshow_on_screen check takes under Wine (run it first,
# e.g. `ctest --preset win64 -R squareshow_on_screen`). Each square is cut out of its screenshot
# as it was on the screen, given a grey margin, and enlarged eight times, pixel for pixel.
#
#   docs/make_square_picture.sh [SCREENSHOT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

shots=${1:-}
if [ -z "$shots" ]; then
    for build in build/win32 build/win32t build/win64; do
        if [ -f "$build/tests/gui/square-screenshots/square-0.png" ]; then
            shots=$build/tests/gui/square-screenshots
            break
        fi
    done
fi
[ -n "$shots" ] || { echo "no screenshots: run the squareshow_on_screen check first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Where the square sits on the check's 1024 x 768 screen.
square=40x40+492+300
for value in 0 50 75; do
    convert "$shots/square-$value.png" -crop "$square" +repage \
        -bordercolor '#b0b0b0' -border 4 -scale 800% "$work/$value.png"
done
convert "$work/0.png" "$work/50.png" "$work/75.png" +append -strip docs/progress-square.png
echo "docs/progress-square.png from $shots"
