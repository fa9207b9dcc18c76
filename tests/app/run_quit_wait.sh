#!/usr/bin/env bash
# The first SIGTERM during the data start-up's wait for a file server that
# never answers (loopsrv --fault file:silent) ends the program in order,
# within 2 s, with status 0.
# Usage: run_quit_wait.sh KORVANE LOOPSRV KEYS
set -u
korvane="$1" loopsrv="$2" keys="$3"
home="$(mktemp -d)"
server=""
client=""
cleanup() {
    [[ -n "$client" ]] && kill -KILL "$client" 2>/dev/null
    [[ -n "$server" ]] && { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
    rm -rf "$home"
}
trap cleanup EXIT
source "$(dirname "$0")/temp_home.sh"
kv_temp_home "$home" "$korvane"

"$loopsrv" serve --data "$keys" --fault file:silent > "$home/loopsrv.out" 2>&1 &
server=$!
port=""
for _ in $(seq 200); do
    port="$(head -n1 "$home/loopsrv.out" 2>/dev/null)"
    [[ "$port" =~ ^[0-9]+$ ]] && break
    port=""
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
[[ -n "$port" ]] || { echo "loopsrv did not start: $(cat "$home/loopsrv.out")"; exit 1; }
"$loopsrv" client-settings "$XDG_CONFIG_HOME/Korvane" "$port" --data "$keys" --program "$program" >/dev/null

"$program" -authsrv "127.0.0.1:$port" > /dev/null 2> "$home/korvane.err" &
client=$!
# The wait has begun once the client asked the silent server for a file.
asked=0
for _ in $(seq 600); do
    if grep -q "file recv 0x03 " "$home/loopsrv.out"; then asked=1; break; fi
    kill -0 "$client" 2>/dev/null || break
    sleep 0.05
done
if [[ $asked -ne 1 ]]; then
    echo "the program never asked the file server for anything: $(cat "$home/korvane.err")"
    exit 1
fi
kill -TERM "$client"
# Within 2 s: 40 looks, 50 ms apart.
ended=0
for _ in $(seq 40); do
    if ! kill -0 "$client" 2>/dev/null; then ended=1; break; fi
    sleep 0.05
done
if [[ $ended -ne 1 ]]; then
    echo "still running 2 s after SIGTERM: $(cat "$home/korvane.err")"
    exit 1
fi
wait "$client"
status=$?
client=""
if [[ $status -ne 0 ]]; then
    echo "status $status after SIGTERM, expected 0: $(cat "$home/korvane.err")"
    exit 1
fi
grep -q "shutting down" "$home/korvane.err" || { echo "the signal was not said: $(cat "$home/korvane.err")"; exit 1; }
[[ -n "${KV_APP_VERBOSE:-}" ]] && cat "$home/korvane.err"
exit 0
