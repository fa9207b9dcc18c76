#!/usr/bin/env bash
# Builds and tests the default, asan and tsan presets in turn (arguments go to
# ctest, for example scripts/check-all.sh -L platform). Run it before ending
# work that touches threads or memory. Stops at the first preset that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in default asan tsan; do
    echo "== $preset"
    KV_PRESET="$preset" scripts/test.sh "$@"
done
echo "== all presets passed"
