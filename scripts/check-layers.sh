#!/usr/bin/env bash
# Keeps the folders layered: a file under src/ may include headers of its own
# layer and of the layers below it, never of one above. The order follows the
# libraries' dependencies (src/CMakeLists.txt); a new folder gets a rank here.
set -euo pipefail
cd "$(dirname "$0")/.."

# Longest prefix wins. Folders of one rank may include each other.
declare -A rank=(
  [base]=0
  [host]=1
  [platform]=2 [image]=2 [net/crypt]=2 [engine/services]=2
  [events]=3 [text]=3 [const]=3
  [graphics]=4
  [frames]=5 [net]=5
  [engine]=6 [client]=6 [item]=6 [models]=6 [terrain]=6 [sound]=6
  [avatars]=7 [engine/controls]=7
  [prefs]=8
  [ui]=9
  [app]=10
)

ranks=""
for k in "${!rank[@]}"; do ranks+="$k=${rank[$k]} "; done

# One pass over every include line: "file:line:#include "path"".
grep -r -n -o -E '^#include "[^"]+"' --include='*.h' --include='*.cpp' src |
awk -v ranks="$ranks" '
  BEGIN { n = split(ranks, kv, " "); for (i = 1; i <= n; i++) { split(kv[i], p, "="); rk[p[1]] = p[2] } }
  function rank_of(path,   k, best, len) {
    best = ""; len = 0
    for (k in rk) if (index(path, k "/") == 1 && length(k) > len) { best = rk[k]; len = length(k) }
    return best
  }
  {
    split($0, f, ":"); file = f[1]; line = f[2]
    inc = $0; sub(/^[^:]*:[^:]*:#include "/, "", inc); sub(/"$/, "", inc)
    own = rank_of(substr(file, 5))
    if (own == "") { if (!(file in told)) print file ": its folder has no rank in scripts/check-layers.sh"; told[file]; bad = 1; next }
    r = rank_of(inc)
    if (r != "" && r + 0 > own + 0) { print file ":" line ": includes \"" inc "\", which sits above it"; bad = 1 }
  }
  END { exit bad }
' || { echo "check-layers: a folder includes a higher one (see above)" >&2; exit 1; }
echo "check-layers: every include goes to the same layer or below"
