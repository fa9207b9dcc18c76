#!/usr/bin/env bash
# Installs what is missing, configures and builds.
# Usage: scripts/build.sh [preset [target...]] (every target when none is named)
# CMAKE_BUILD_PARALLEL_LEVEL=N builds with N jobs (Ninja's default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
preset="${1:-default}"
# Paths relative to the tree, so a clone elsewhere reuses the compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
shift || true
cmake --preset "$preset" >/dev/null
jobs=()
if [[ -n ${CMAKE_BUILD_PARALLEL_LEVEL:-} ]]; then jobs=(--parallel "$CMAKE_BUILD_PARALLEL_LEVEL"); fi
if (($#)); then
    cmake --build --preset "$preset" "${jobs[@]}" --target "$@"
else
    cmake --build --preset "$preset" "${jobs[@]}"
fi
