#!/usr/bin/env bash
# The layer check on small trees built on the project's own library graph: an
# include down the graph passes; one up the graph, or across to a library of
# the same rank, fails; a folder no library lists fails. Inside the UI an
# include against its order (kit < windows < world < screens) passes with a
# warning.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
fails=0

plant() {  # plant <folder> <include>: one file in the folder that includes the header
    rm -rf "$tree/src"
    mkdir -p "$tree/src/$1"
    cp "$here/src/CMakeLists.txt" "$tree/src/"
    printf '#include "%s"\n' "$2" >"$tree/src/$1/Probe.cpp"
}
expect() {  # expect <pass|fail|warn> <what> <text in the output, for fail and warn>
    local out status=0
    out="$(bash "$here/scripts/check-layers.sh" "$tree" 2>&1)" || status=$?
    if [[ $1 == pass && ( $status -ne 0 || $out == *warning:* ) ]] ||
        [[ $1 == warn && ( $status -ne 0 || $out != *"warning: $3"* ) ]] ||
        [[ $1 == fail && ( $status -eq 0 || $out != *"$3"* ) ]]; then
        echo "FAILED: $2 (status $status)"; echo "$out"; fails=1
    else
        echo "ok: $2"
    fi
}

plant client "engine/map/Map.h"
expect pass "the client includes the map, which it links"
plant engine/map "client/CliUiMsg.h"
expect fail "the map includes the client, which links it" 'includes "client/CliUiMsg.h" of kv_client'
plant prefs "avatars/AvApi.h"
expect fail "two libraries of one rank" 'includes "avatars/AvApi.h" of kv_avatars'
plant ui/hud "ui/game/controls/GmGold.h"
expect pass "a window includes the kit"
plant ui/game/controls "ui/hud/GmChat.h"
expect warn "the kit includes a window" 'src/ui/game/controls/Probe.cpp:1: the kit include "ui/hud/GmChat.h"'
plant ui/world "ui/store/Store.h"
expect warn "the world view includes a screen" 'src/ui/world/Probe.cpp:1: the world include "ui/store/Store.h"'
plant ui/game/unlisted "ui/UiMsg.h"
expect fail "a folder no library lists" "src/ui/game/unlisted: no library lists this folder"

exit $fails
