#!/usr/bin/env bash
# loopsrv ends on SIGTERM (and SIGINT) whichever of its threads the signal
# reaches: started and stopped twenty times, it exits with status 0 each time
# within 10 s of the signal, and a signal during its start-up ends it the same way.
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
    # A file of its own each round: the last round's port must not read as this one's.
    out="$dir/out-$round"
    "$loopsrv" serve --data "$keys" > "$out" 2>&1 &
    server=$!
    port=""
    for _ in $(seq 400); do
        port="$(head -n1 "$out" 2>/dev/null)"
        [[ "$port" =~ ^[0-9]+$ ]] && break
        port=""
        kill -0 "$server" 2>/dev/null || break
        sleep 0.05
    done
    [[ -n "$port" ]] || { echo "round $round: loopsrv did not start: $(cat "$out")"; exit 1; }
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
# A signal while it still loads its keys waits for the server: a key file
# that is a pipe holds the start-up until the signals are sent.
mkfifo "$dir/keys-pipe"
mkdir "$dir/keys"
cp "$keys"/* "$dir/keys/"
rm "$dir/keys/credkey.bin"
ln -s "$dir/keys-pipe" "$dir/keys/credkey.bin"
for round in 1 2 3; do
    "$loopsrv" serve --data "$dir/keys" > "$dir/out-startup" 2>&1 &
    server=$!
    exec 3> "$dir/keys-pipe"  # returns once loopsrv opened the key file
    kill -s STOP "$server"
    kill -s CONT "$server"
    kill -s TERM "$server"
    cat "$keys/credkey.bin" >&3
    exec 3>&-
    wait "$server"
    status=$?
    server=""
    [[ $status -eq 0 ]] || { echo "start-up round $round: status $status after SIGTERM"; exit 1; }
done
echo "23 passed, 0 failed"
