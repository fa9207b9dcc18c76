#!/usr/bin/env bash
# Installs what is missing, builds the program alone (not the tests) and runs it
# with the given options, for example: scripts/run.sh -windowed
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default korvane
exec build/src/korvane "$@"
