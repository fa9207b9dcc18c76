#!/usr/bin/env bash
# Installs what is missing, configures and builds.
# Usage: scripts/build.sh [preset [target...]] (every target when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
preset="${1:-default}"
shift || true
cmake --preset "$preset" >/dev/null
if (($#)); then
    cmake --build --preset "$preset" --target "$@"
else
    cmake --build --preset "$preset"
fi
