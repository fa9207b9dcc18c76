#!/usr/bin/env bash
# Installs what is missing, configures and builds. Usage: scripts/build.sh [preset]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
preset="${1:-default}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
