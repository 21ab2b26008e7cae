#!/usr/bin/env bash
# The main job: build zipread natively and use it on the sample payload the project ships (or
# on the archive given as the first argument): list its entries, then extract them all.
set -euo pipefail
cd "$(dirname "$0")/.."

"./scripts/install-deps.sh"
cmake --preset native >/dev/null
cmake --build --preset native --target zipread -j "$(nproc)" >/dev/null

archive=${1:-tests/fixtures/payload.zip}
zipread=build/native/tools/zipread
out=build/main-extracted

echo "== zipread list $archive"
"$zipread" list "$archive"

echo "== zipread extract $archive $out"
# Extracted entries may be read-only: make them writable so an earlier run can be removed.
[ -d "$out" ] && chmod -R u+w "$out" && rm -rf "$out"
"$zipread" extract "$archive" "$out"
find "$out" -type f | sort | while read -r file; do
    printf '%10d  %s\n' "$(stat -c %s "$file")" "${file#"$out"/}"
done
