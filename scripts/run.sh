#!/usr/bin/env bash
# Installs what is missing, builds and runs the program with the given options,
# for example: scripts/run.sh -windowed
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default
exec build/src/korvane "$@"
