#!/usr/bin/env bash
# The main job: build zipread natively and use it on the sample payload the project ships
# (or on the archive given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."

"./scripts/install-deps.sh"
cmake --preset native >/dev/null
cmake --build --preset native --target zipread -j "$(nproc)" >/dev/null

archive=${1:-tests/fixtures/payload.zip}
zipread=build/native/tools/zipread

echo "== zipread list $archive"
"$zipread" list "$archive"
