#!/usr/bin/env bash
# The message-code check on small trees: it passes one declaration per code
# and an alias by name, and fails a second literal for a value, a name
# declared twice and a code declared outside the two headers.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-msgcodes.sh"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
fails=0

plant() {  # plant <name>: a fresh tree with the two headers
    rm -rf "$tree/src" "$tree/tests"
    mkdir -p "$tree/src/client" "$tree/src/ui"
    printf '%s\n' '#pragma once' 'constexpr u32 UI_MSG_MAP_LOAD = 0x10000095;  // a record' \
        'constexpr u32 UI_MSG_OWN_AGENT_RELOADED = 0x10000007;' >"$tree/src/client/CliUiMsg.h"
    printf '%s\n' '#pragma once' '#include "client/CliUiMsg.h"' 'constexpr u32 UI_MSG_LEAVE_WORLD = 0x1000009a;' \
        'constexpr u32 UI_MSG_AGENT_VIEW_ADDED = UI_MSG_OWN_AGENT_RELOADED;' >"$tree/src/ui/UiMsg.h"
}
expect() {  # expect <pass|fail> <what> <text in the output, for fail>
    local out status=0
    out="$(bash "$check" "$tree" 2>&1)" || status=$?
    if [[ $1 == pass && $status -ne 0 ]] || [[ $1 == fail && ( $status -eq 0 || $out != *"$3"* ) ]]; then
        echo "FAILED: $2 (status $status)"; echo "$out"; fails=1
    else
        echo "ok: $2"
    fi
}

plant
expect pass "one declaration per code, a second name as an alias"

plant
echo 'constexpr u32 UI_MSG_LOAD_MAP = 0x10000095;' >>"$tree/src/ui/UiMsg.h"
expect fail "a second literal for one value" "UI_MSG_LOAD_MAP gives 0x10000095 a second name"

plant
echo 'constexpr u32 UI_MSG_MAP_LOAD = 0x10000096;' >>"$tree/src/ui/UiMsg.h"
expect fail "one name declared twice" "UI_MSG_MAP_LOAD is declared again"

plant
mkdir -p "$tree/src/ui/hud"
printf '%s\n' 'namespace {' '    constexpr u32 UI_MSG_HINT = 0x100000de;' '}' >"$tree/src/ui/hud/GmHint.cpp"
expect fail "a code declared outside the two headers" "src/ui/hud/GmHint.cpp:2: UI_MSG_HINT is declared outside"

plant
mkdir -p "$tree/tests/ui"
echo 'enum : u32 { UI_MSG_TEST_ONLY = 0x10000200, };' >"$tree/tests/ui/FakeTest.cpp"
expect fail "an enumerator in a test" "UI_MSG_TEST_ONLY is declared outside"

plant
mkdir -p "$tree/src/ui/world"
echo '    if (code == UI_MSG_MAP_LOAD) Notify(UI_MSG_LEAVE_WORLD, 0);' >"$tree/src/ui/world/GmUse.cpp"
expect pass "uses are not declarations"

exit $fails
