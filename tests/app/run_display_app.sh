#!/usr/bin/env bash
# A stage of the display road: in-process app tests on a virtual X display of
# one screen shape with the SDL host, serving the program's own content set;
# the pictures they take are kept in KEEP_DIR for people to look at. The
# stages are ctest tests of their own, so that they run side by side.
#   run_display_app.sh TESTS CONTENT_DIR MANIFEST ACCOUNTS KEEP_DIR LIMIT SCREEN TEST...
# LIMIT: the seconds each test may take; SCREEN: the display's shape (1280x1024x24).
set -u
tests="$1" content="$2" manifest="$3" accounts="$4" keep="$5" limit="$6" screen="$7"
shift 7
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: skipped"; exit 0; }
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp"
unset WAYLAND_DISPLAY
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
export SDL_FRAMEBUFFER_ACCELERATION=0 KV_DISPLAY_CONTENT="$content/content.dat" KV_DISPLAY_MANIFEST="$manifest" \
    KV_DISPLAY_ACCOUNTS="$accounts" KV_DISPLAY_KEEP="$keep"
# The stage's tests run in one process on one display, each with its own
# start-up (a start-up undoes itself on shutdown).
filter="$(IFS=:; echo "$*")"
timeout $((limit * $#)) xvfb-run -a -s "-screen 0 $screen" "$tests" --gtest_filter="$filter" | tee "$home/out"
status=${PIPESTATUS[0]}
# A name that no longer names a test would leave the stage passing without it.
grep -Eq "^\[==========\] $# tests? from .* ran" "$home/out" ||
    { echo "the stage names $# tests; not all of them ran"; status=1; }
exit $status
