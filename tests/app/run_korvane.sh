#!/usr/bin/env bash
# Runs the built program headless with its folders in a temporary place:
# every spelling of -exit ends at once with status 0, a refused command line
# with 2, a run without file servers ends with 3 saying why it stopped, and
# against the loopback server the interface runs until it is asked to quit.
set -u
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
source "$(dirname "$0")/temp_home.sh"
kv_temp_home "$home" "$1"
failed=0
run() {
    local want="$1" expect="$2"
    shift 2
    local err status
    err="$(timeout 30 "$program" "$@" 2>&1 >/dev/null)"
    status=$?
    if [[ $status -ne $want ]]; then
        echo "korvane $*: status $status, expected $want: $err"
        failed=1
    elif [[ "$err" != *"$expect"* ]]; then
        echo "korvane $*: expected '$expect' on stderr, got: $err"
        failed=1
    fi
}
for spelling in -exit /exit -EXIT -Exit+ "-windowed -exit"; do
    # shellcheck disable=SC2086
    run 0 "the exit option was given" $spelling
done
run 3 "start-up stopped:"
run 3 "start-up stopped:" -nosound -fps 30 -password notLogged
# Asked for the options, it lists them on standard output and starts nothing.
for spelling in --help -help /? -h "-windowed --help"; do
    # shellcheck disable=SC2086
    out="$(timeout 30 "$program" $spelling 2>/dev/null)"
    status=$?
    if [[ $status -ne 0 || "$out" != *"usage: korvane"* || "$out" != *"  -windowed"* || "$out" != *"  -fps N"* ||
          "$out" != *"  -email TEXT"* ]]; then
        echo "korvane $spelling: status $status, output: $out"
        failed=1
    fi
done
# A bad option is said and nothing starts, not even -exit.
run 2 "korvane: Invalid argument: bogus" -bogus -exit
run 2 "korvane: Argument fps invalid value: abc" -fps abc -exit
# Against the loopback server, as the installed copy: the downloader and the
# data start-up pass, and the start-up stops at the next missing service.
# Without the content set (its composite data file) the start-up stops there.
loopsrv="${2:-}"
keys="${3:-}"
content="${4:-}"
if [[ -n "$loopsrv" ]]; then
    "$loopsrv" serve --data "$keys" ${content:+--content "$content"} > "$home/loopsrv.out" 2>&1 &
    server=$!
    port=""
    for _ in $(seq 100); do
        port="$(head -n1 "$home/loopsrv.out" 2>/dev/null)"
        [[ "$port" =~ ^[0-9]+$ ]] && break
        port=""
        sleep 0.1
    done
    if [[ -z "$port" ]]; then
        echo "loopsrv did not start: $(cat "$home/loopsrv.out")"
        failed=1
    else
        "$loopsrv" client-settings "$XDG_CONFIG_HOME/Korvane" "$port" --data "$keys" >/dev/null
        # Not the installed copy: without a display nothing is installed and
        # the run says how to install.
        image="$(sha256sum < "$program")"
        run 3 "nothing was installed" -authsrv "127.0.0.1:$port"
        [[ "$(sha256sum < "$program")" == "$image" ]] || { echo "the program was written over"; failed=1; }
        [[ -e "$home/.local/share/applications" ]] && { echo "desktop entries were written"; failed=1; }
        grep -q '"Path"' "$XDG_CONFIG_HOME/Korvane/registry.txt" && { echo "install keys were written"; failed=1; }
        # The settings name this copy as the installed one.
        "$loopsrv" client-settings "$XDG_CONFIG_HOME/Korvane" "$port" --data "$keys" --program "$program" >/dev/null
        # The interface comes up and runs until SIGTERM asks it to quit, as
        # closing its window would: an orderly shutdown with status 0.
        "$program" -windowed -authsrv "127.0.0.1:$port" >/dev/null 2> "$home/ui.err" &
        client=$!
        for _ in $(seq 600); do
            grep -q "the interface is running" "$home/ui.err" 2>/dev/null && break
            kill -0 "$client" 2>/dev/null || break
            sleep 0.1
        done
        if ! grep -q "the interface is running" "$home/ui.err"; then
            echo "the interface did not come up: $(cat "$home/ui.err")"
            failed=1
        fi
        kill -TERM "$client" 2>/dev/null
        wait "$client"
        status=$?
        if [[ $status -ne 0 ]]; then
            echo "korvane -windowed: status $status after SIGTERM, expected 0: $(cat "$home/ui.err")"
            failed=1
        fi
        [[ -n "${KV_APP_VERBOSE:-}" ]] && { cat "$home/loopsrv.out"; cat "$XDG_CONFIG_HOME/Korvane/registry.txt"; }
        [[ -f "$home/bin/Kv.dat" ]] || { echo "no archive beside the program"; failed=1; }
        # It fetched the dependency table from the file role.
        grep -q "file recv 0x03 {[0-9]*, 0}" "$home/loopsrv.out" ||
            { echo "the program fetched nothing from the file role: $(cat "$home/loopsrv.out")"; failed=1; }
    fi
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
fi
# The start-up made its user folder in the documents folder of the list.
if [[ ! -d "$home/documents/Korvane" ]]; then
    echo "no user folder in $home/documents: $(cd "$home" && find . -maxdepth 3 | tr '\n' ' ')"
    failed=1
fi
exit $failed
