#!/usr/bin/env bash
# Runs every test binary whole in one process, in random order, three times:
# a start-up must undo itself on shutdown so the next test can start again.
# Usage: scripts/check-one-process.sh [build folder] (default: build)
# Prints one line per binary and a closing "N passed, N failed" line; the
# output of a failing binary is kept in <build>/one-process/<binary>.log.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
logs="$build/one-process"
mkdir -p "$logs"
passed=0
failed=0
for bin in "$build"/tests/kv_*_tests; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    start=$(date +%s)
    if "$bin" --gtest_shuffle --gtest_repeat=3 --gtest_brief=1 >"$logs/$name.log" 2>&1; then
        passed=$((passed + 1))
        echo "passed $name ($(($(date +%s) - start)) s)"
    else
        failed=$((failed + 1))
        echo "FAILED $name ($(($(date +%s) - start)) s): $logs/$name.log"
    fi
done
echo "$passed passed, $failed failed"
((failed == 0))
