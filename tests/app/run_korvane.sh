#!/usr/bin/env bash
# Runs the built program headless with its folders in a temporary place:
# every spelling of -exit ends at once with status 0, and a run without
# options goes as far as the built services allow and ends with status 0,
# saying why it stopped.
set -u
program="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DOCUMENTS_DIR="$home/documents" \
       XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
failed=0
run() {
    local expect="$1"
    shift
    local err status
    err="$(timeout 30 "$program" "$@" 2>&1 >/dev/null)"
    status=$?
    if [[ $status -ne 0 ]]; then
        echo "korvane $*: status $status: $err"
        failed=1
    elif [[ "$err" != *"$expect"* ]]; then
        echo "korvane $*: expected '$expect' on stderr, got: $err"
        failed=1
    fi
}
for spelling in -exit /exit -EXIT -Exit+ "-windowed -exit"; do
    # shellcheck disable=SC2086
    run "the exit option was given" $spelling
done
run "start-up stopped:"
run "start-up stopped:" -nosound -fps 30 -password notLogged
exit $failed
