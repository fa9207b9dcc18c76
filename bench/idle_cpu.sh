#!/usr/bin/env bash
# What the program costs while it idles at the login screen: it runs against
# the local server on the test content set (as scripts/run.sh does), waits
# until the interface is running, lets it settle, then reads the CPU ticks of
# the process and of each thread from /proc over a span (10 s by default) and
# prints them as cores. Not a test: the figure depends on the machine.
#   bench/idle_cpu.sh [korvane options...]      for example: -fps 10, -windowed
#   KV_IDLE_SECONDS   the span (default 10)
#   KV_BUILD=0        use what is built
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
span="${KV_IDLE_SECONDS:-10}"
err="$(mktemp)"
KV_BUILD="${KV_BUILD:-1}" scripts/run.sh -nosound "$@" >/dev/null 2>"$err" &
runner=$!
trap 'kill "$runner" 2>/dev/null || true; rm -f "$err"' EXIT
for _ in $(seq 600); do
    grep -q "the interface is running" "$err" 2>/dev/null && break
    kill -0 "$runner" 2>/dev/null || { echo "the program ended: $(cat "$err")" >&2; exit 1; }
    sleep 0.1
done
grep -q "the interface is running" "$err" || { echo "the interface did not come up: $(cat "$err")" >&2; exit 1; }
client=""
for _ in $(seq 100); do
    # Only the program this run started: other runs may share the machine.
    if [[ "$(cat /proc/"$runner"/comm 2>/dev/null)" == korvane ]]; then client="$runner"
    else client="$(pgrep -P "$runner" -x korvane || true)"; fi
    [[ -n "$client" ]] && break
    sleep 0.1
done
[[ -n "$client" ]] || { echo "no korvane process" >&2; exit 1; }
sleep 3  # the login screen settles

# utime + stime (fields 14 and 15) in clock ticks, of the process and of each
# thread: "name ticks" lines, the process first as "(process)".
snapshot() {
    for f in /proc/"$client"/stat /proc/"$client"/task/*/stat; do
        [[ -r "$f" ]] || continue
        line="$(cat "$f" 2>/dev/null)" || continue
        name="${line#*(}"; name="${name%%)*}"
        rest="${line##*) }"
        [[ "$f" == /proc/"$client"/stat ]] && name="(process)" || name="${name// /_}@${f%/stat}"
        echo "$name $(awk '{ print $12 + $13 }' <<< "$rest")"
    done
}
a="$(snapshot)"
sleep "$span"
b="$(snapshot)"
hz="$(getconf CLK_TCK)"
echo "korvane $* idle at the login screen over ${span} s (load average $(cut -d' ' -f1 /proc/loadavg)):"
awk -v hz="$hz" -v s="$span" '
    NR == FNR { before[$1] = $2; next }
    ($1 in before) {
        name = $1; sub(/@.*/, "", name)
        used[name] += $2 - before[$1]
    }
    END { for (n in used) if (used[n] > 0) printf "  %-16s %.3f cores\n", n, used[n] / hz / s }
' <(echo "$a") <(echo "$b") | sort -k2 -rn
kill -TERM "$client"
wait "$runner" || true
