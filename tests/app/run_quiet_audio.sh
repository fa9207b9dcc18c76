#!/usr/bin/env bash
# The program with sound on a machine whose sound back end finds no card: the
# audio library's own error lines stay off standard error, which shows only
# the program's own lines, up to the interface running and its quit.
#   run_quiet_audio.sh SOURCE_DIR KORVANE LOOPSRV CONTENT_DIR [ACCOUNTS]
set -u
src="$1" korvane="$2" loopsrv="$3" fixture="$4"
accounts="${5:-$src/tests/data/content/server/accounts.ini}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp"
unset DISPLAY WAYLAND_DISPLAY XDG_DOCUMENTS_DIR XDG_CONFIG_HOME SDL_AUDIODRIVER KORVANE_AUDIO
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" "$home/.config"
chmod 700 "$XDG_RUNTIME_DIR"
# No card: ALSA's configuration names one that does not exist.
printf 'pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n' > "$home/.asoundrc"
export KV_BUILD=0 KV_KORVANE="$korvane" KV_LOOPSRV="$loopsrv" KV_CONTENT="$fixture/content.dat" \
    KV_ACCOUNTS="$accounts" KV_RUN_DIR="$home/bin" KV_KEYS="$src/tests/data/loopsrv" KV_WORLD=
timeout 60 "$src/scripts/run.sh" >/dev/null 2>"$home/err" &
runner=$!
until grep -q "the interface is running" "$home/err" 2>/dev/null; do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
done
client="$(pgrep -f "^$home/bin/korvane" || true)"
[[ -n "$client" ]] && kill -TERM $client
wait "$runner"
status=$?
failed=0
[[ $status -eq 0 ]] || { echo "status $status: $(cat "$home/err")"; failed=1; }
grep -q "the interface is running" "$home/err" || { echo "the interface did not come up: $(cat "$home/err")"; failed=1; }
if grep -q "ALSA lib" "$home/err"; then
    echo "the audio library's own lines reached standard error: $(cat "$home/err")"
    failed=1
fi
others="$(grep -v -e "^korvane: the interface is running$" -e "^korvane: SIGTERM received: shutting down$" "$home/err")"
[[ -z "$others" ]] || { echo "more than the program's own lines: $others"; failed=1; }
exit $failed
