#!/usr/bin/env bash
# loopsrv ends on SIGTERM (and SIGINT) whichever of its threads the signal
# reaches: started and stopped twenty times, it exits with status 0 each time
# within 10 s of the signal.
# Usage: run_sigterm.sh LOOPSRV KEYS
set -u
loopsrv="$1" keys="$2"
dir="$(mktemp -d)"
server=""
cleanup() {
    [[ -n "$server" ]] && kill -KILL "$server" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
for round in $(seq 20); do
    signal=TERM
    (( round % 4 == 0 )) && signal=INT
    "$loopsrv" serve --data "$keys" > "$dir/out" 2>&1 &
    server=$!
    port=""
    for _ in $(seq 400); do
        port="$(head -n1 "$dir/out" 2>/dev/null)"
        [[ "$port" =~ ^[0-9]+$ ]] && break
        port=""
        kill -0 "$server" 2>/dev/null || break
        sleep 0.05
    done
    [[ -n "$port" ]] || { echo "round $round: loopsrv did not start: $(cat "$dir/out")"; exit 1; }
    kill -s "$signal" "$server"
    gone=0
    for _ in $(seq 200); do
        kill -0 "$server" 2>/dev/null || { gone=1; break; }
        sleep 0.05
    done
    if (( ! gone )); then
        echo "round $round: loopsrv ignored SIG$signal"
        exit 1
    fi
    wait "$server"
    status=$?
    server=""
    [[ $status -eq 0 ]] || { echo "round $round: status $status after SIG$signal"; exit 1; }
done
echo "20 passed, 0 failed"
