#!/usr/bin/env bash
# scripts/run.sh against a built content set on a virtual X display, with
# KORVANE_FRAME_DUMP set: the interface comes up in its window, presents
# frames (kept as PNG files) that show something (the first screen's line),
# and quits with status 0 on SIGTERM. The set must be the one the program's
# tables were built from: its font faces are file ids of that set.
# With KEEP_DIR, the last frame (the login screen) is kept there as login.png
# for people to look at.
#   run_display.sh SOURCE_DIR KORVANE LOOPSRV CONTENT_DIR [ACCOUNTS [KEEP_DIR]]
set -u
src="$1" korvane="$2" loopsrv="$3" fixture="$4"
accounts="${5:-$src/tests/data/content/server/accounts.ini}" keep="${6:-}"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: skipped"; exit 0; }
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp"
unset WAYLAND_DISPLAY XDG_DOCUMENTS_DIR XDG_CONFIG_HOME
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" "$home/.config" "$home/dump"
chmod 700 "$XDG_RUNTIME_DIR"
echo 'XDG_DOCUMENTS_DIR="$HOME/documents"' > "$home/.config/user-dirs.dirs"
export SDL_FRAMEBUFFER_ACCELERATION=0 KORVANE_FRAME_DUMP="$home/dump"
export KV_BUILD=0 KV_KORVANE="$korvane" KV_LOOPSRV="$loopsrv" KV_CONTENT="$fixture/content.dat" \
    KV_ACCOUNTS="$accounts" KV_RUN_DIR="$home/bin" KV_KEYS="$src/tests/data/loopsrv"
cat > "$home/inner.sh" <<'INNER'
"$1/scripts/run.sh" -nosound -windowed >/dev/null 2>"$HOME/err" &
runner=$!
# Each wait lasts until its condition holds or the runner ends: the timeout
# around this script bounds them, however slow the build (a sanitizer's) is.
until grep -q "the interface is running" "$HOME/err" 2>/dev/null; do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
done
# A few frames presented after the first, then the quit a closed window gives.
until [[ $(ls "$KORVANE_FRAME_DUMP" | wc -l) -ge 10 ]]; do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
done
# The program runs as the run folder's copy, a path of this test alone.
client="$(pgrep -f "^$KV_RUN_DIR/korvane " || true)"
[[ -n "$client" ]] && kill -TERM $client
wait "$runner"
INNER
timeout 90 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$home/inner.sh" "$src"
status=$?
failed=0
[[ $status -eq 0 ]] || { echo "status $status: $(cat "$home/err")"; failed=1; }
grep -q "the interface is running" "$home/err" || { echo "the interface did not come up: $(cat "$home/err")"; failed=1; }
frames=$(ls "$home/dump" | wc -l)
[[ $frames -ge 10 ]] || { echo "only $frames frames were dumped"; failed=1; }
# The last frame, written before the program ended, is not one flat colour.
last="$(ls "$home/dump" | tail -n 1)"
if [[ -n "$last" ]]; then
    python3 - "$home/dump/$last" <<'CHECK' || { echo "frame $last is one flat colour"; failed=1; }
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
width, height = struct.unpack(">II", data[16:24])
stride = 1 + width * 3  # filter byte, then RGB
pixels, at = b"", 8
while at < len(data):
    length = struct.unpack(">I", data[at:at + 4])[0]
    if data[at + 4:at + 8] == b"IDAT":
        pixels += data[at + 8:at + 8 + length]
    at += 12 + length
pixels = zlib.decompress(pixels)
flat = pixels[1:4] * width
sys.exit(0 if any(pixels[y * stride + 1:(y + 1) * stride] != flat for y in range(height)) else 1)
CHECK
    [[ -n "$keep" ]] && mkdir -p "$keep" && cp "$home/dump/$last" "$keep/login.png"
fi
exit $failed
