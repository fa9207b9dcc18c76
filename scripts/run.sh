#!/usr/bin/env bash
# Installs what is missing, builds the program and its test content, and runs
# it with the given options, for example: scripts/run.sh -windowed
#
# Once the content set is built (build/content/content.dat), a local loopback
# server serves it, with the test account of content/server/accounts.ini, and
# the program runs against it from build/run (its Kv.dat stays there, so a
# second run transfers nothing). With the test world of content/server/world.ini
# the server also plays the game role: Play on character select enters the
# test map. The server is stopped when the program ends.
#   KV_LOCAL_SERVER=0   run the program alone
#   KV_RUN_DIR          the run folder (default build/run)
#   KV_CONTENT          the content archive (default build/content/content.dat)
#   KV_ACCOUNTS         the accounts file (default content/server/accounts.ini)
#   KV_WORLD            the world file (default content/server/world.ini; empty: none)
#   KV_LOOPSRV_LOG      keep the server's transcript in this file
#   KV_BUILD=0          use what is built (the tests set this)
#   KORVANE_FRAME_DUMP  passed through to the program
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
if [[ "${KV_BUILD:-1}" != 0 ]]; then
    scripts/build.sh default korvane loopsrv
    if [[ -f content/manifest.tsv ]]; then scripts/build.sh default content; fi
fi
korvane="${KV_KORVANE:-$root/build/src/korvane}"
loopsrv="${KV_LOOPSRV:-$root/build/tools/loopsrv/loopsrv}"
content="${KV_CONTENT:-$root/build/content/content.dat}"
accounts="${KV_ACCOUNTS:-$root/content/server/accounts.ini}"
world="${KV_WORLD-$root/content/server/world.ini}"
keys="${KV_KEYS:-$root/tests/data/loopsrv}"

if [[ "${KV_LOCAL_SERVER:-1}" == 0 || ! -f "$content" ]]; then
    [[ "${KV_LOCAL_SERVER:-1}" != 0 ]] && echo "run.sh: no content set at $content: running without a local server" >&2
    exec "$korvane" "$@"
fi

run="${KV_RUN_DIR:-$root/build/run}"
mkdir -p "$run"
cfg="$(mktemp -d)"
log="${KV_LOOPSRV_LOG:-$cfg/loopsrv.log}"
server=""
cleanup() {
    if [[ -n "$server" ]]; then
        kill "$server" 2>/dev/null || true
        # Bounded: a server that ignores the signal is killed after 5 s.
        for _ in $(seq 50); do
            kill -0 "$server" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$cfg"
}
trap cleanup EXIT

args=(serve --data "$keys" --content "$content")
[[ -f "$accounts" ]] && args+=(--accounts "$accounts")
[[ -n "$world" && -f "$world" ]] && args+=(--world "$world")
[[ -f "$root/content/motd.ini" ]] && args+=(--motd "$root/content/motd.ini")
"$loopsrv" "${args[@]}" >"$log" 2>&1 &
server=$!
port=""
for _ in $(seq 200); do
    port="$(head -n1 "$log" 2>/dev/null || true)"
    [[ "$port" =~ ^[0-9]+$ ]] && break
    port=""
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
if [[ -z "$port" ]]; then
    echo "run.sh: the local server did not start: $(cat "$log")" >&2
    exit 1
fi
# The program's settings live in a configuration folder of this run only.
export XDG_CONFIG_HOME="$cfg"
"$loopsrv" client-settings "$cfg/Korvane" "$port" --data "$keys" >/dev/null
# The program keeps its archive beside itself: run a copy in the run folder,
# named as the installed copy.
cp "$korvane" "$run/korvane"
sed -i "/^key \"Software\\\\\\\\Quenstar\\\\\\\\Korvane\"\$/a text \"Path\" \"$run/korvane\"" "$cfg/Korvane/registry.txt"
status=0
"$run/korvane" -authsrv "127.0.0.1:$port" "$@" || status=$?
exit $status
