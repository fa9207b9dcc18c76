#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests. Arguments go to ctest,
# for example: scripts/test.sh -L base
# KV_PRESET=asan scripts/test.sh runs the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${KV_PRESET:-default}"
scripts/build.sh "$preset"
ctest --preset "$preset" -j "$(nproc)" "$@"
