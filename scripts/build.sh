#!/usr/bin/env bash
# Installs what is missing, configures and builds.
# Usage: scripts/build.sh [preset [target...]] (every target when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
preset="${1:-default}"
# Paths relative to the tree, so a clone elsewhere reuses the compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
shift || true
cmake --preset "$preset" >/dev/null
if (($#)); then
    cmake --build --preset "$preset" --target "$@"
else
    cmake --build --preset "$preset"
fi
