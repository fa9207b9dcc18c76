#!/usr/bin/env bash
# Keeps one name per UI message code: every UI_MSG_ code is declared in
# src/client/CliUiMsg.h (the client's notifications to the UI) or in
# src/ui/UiMsg.h (the UI's own), each value once with a number; a second name
# for a value is an alias written by name. Usage: check-msgcodes.sh [tree]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
exec python3 - "$root" <<'PY'
import os, re, sys

root = sys.argv[1]
homes = ["src/client/CliUiMsg.h", "src/ui/UiMsg.h"]
# A constant, a macro or an enumerator whose name starts UI_MSG_.
decl = re.compile(r"\b(?:constexpr|const)\s+(?:[A-Za-z_][\w:]*\s+)+(UI_MSG_\w+)\s*=\s*([^;,]*)"
                  r"|^\s*#\s*define\s+(UI_MSG_\w+)\s+(.*)"
                  r"|(?:^|[{,])\s*(UI_MSG_\w+)\s*=\s*([^;,}]*)")
number = re.compile(r"(0[xX][0-9a-fA-F]+|[0-9]+)[uUlL]*")

# The two homes first, so that the stray declaration is the one reported.
paths = [h for h in homes if os.path.exists(os.path.join(root, h))]
for top in ("src", "tests", "fuzz", "tools", "bench"):
    for d, dirs, files in os.walk(os.path.join(root, top)):
        dirs.sort()
        for f in sorted(files):
            rel = os.path.relpath(os.path.join(d, f), root)
            if f.endswith((".h", ".hpp", ".cpp", ".cc")) and rel not in homes:
                paths.append(rel)

bad, names, values = [], {}, {}
for rel in paths:
    for n, line in enumerate(open(os.path.join(root, rel), encoding="utf-8", errors="replace"), 1):
        m = decl.search(line.split("//", 1)[0])
        if not m:
            continue
        name, value = [g for g in m.groups() if g is not None][:2]
        value = value.strip().strip("()").strip()
        where = f"{rel}:{n}"
        if rel not in homes:
            bad.append(f"{where}: {name} is declared outside {' and '.join(homes)}")
            continue
        if name in names:
            bad.append(f"{where}: {name} is declared again (first at {names[name]})")
        names[name] = where
        if number.fullmatch(value):
            v = int(value.rstrip("uUlL"), 0)
            if v in values:
                bad.append(f"{where}: {name} gives {value} a second name (first {values[v]}); "
                           "write it as an alias of that name")
            else:
                values[v] = f"{name} at {where}"

for b in bad:
    print(b)
if bad:
    print("check-msgcodes: a UI message code has more than one declaration (see above)")
    sys.exit(1)
print(f"check-msgcodes: {len(values)} UI message codes, one literal declaration each")
PY
