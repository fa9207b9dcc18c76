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
    client="$(pgrep -n -x korvane || true)"
    [[ -n "$client" ]] && break
    sleep 0.1
done
[[ -n "$client" ]] || { echo "no korvane process" >&2; exit 1; }
sleep 3  # the login screen settles

# utime + stime (fields 14 and 15, after the parenthesised name) in clock ticks.
ticks() { sed -E 's/^[0-9]+ \(.*\) //' "$1" | awk '{ print $12 + $13 }'; }
declare -A before names
for t in /proc/"$client"/task/*; do
    id="${t##*/}"
    before[$id]="$(ticks "$t/stat")"
    names[$id]="$(cat "$t/comm")"
done
total0="$(ticks /proc/"$client"/stat)"
sleep "$span"
total1="$(ticks /proc/"$client"/stat)"
hz="$(getconf CLK_TCK)"
echo "korvane $* idle at the login screen over ${span} s:"
awk -v d="$((total1 - total0))" -v hz="$hz" -v s="$span" 'BEGIN { printf "  process: %.3f cores\n", d / hz / s }'
declare -A byName
for t in /proc/"$client"/task/*; do
    id="${t##*/}"
    [[ -n "${before[$id]:-}" && -r "$t/stat" ]] || continue
    d=$(( $(ticks "$t/stat") - before[$id] ))
    n="${names[$id]}"
    byName[$n]=$(( ${byName[$n]:-0} + d ))
done
for n in "${!byName[@]}"; do
    awk -v n="$n" -v d="${byName[$n]}" -v hz="$hz" -v s="$span" 'BEGIN { if (d) printf "  %-16s %.3f cores\n", n, d / hz / s }'
done | sort -k2 -rn
kill -TERM "$client"
wait "$runner" || true
