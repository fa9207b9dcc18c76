#!/usr/bin/env bash
# Keeps the folders layered. Each folder under src/ belongs to the library that
# lists it in its DIRS (src/CMakeLists.txt); a library's rank is its depth in
# the dependency graph there (kv_library DEPS and target_link_libraries), so a
# library sits above everything it links. A file may include headers of its
# own library and of libraries of a lower rank only: two libraries of one rank
# cannot include each other unseen. Inside src/ui the folders keep an order of
# their own, printed as warnings (they fail nothing): the kit (ui/controls,
# ui/game/controls) below the windows (ui/hud, ui/overhead, the families in
# ui/game) below the world view (ui/world) below the screens; the shell (ui
# itself) is shared by all. Usage: check-layers.sh [tree]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
exec python3 - "$root" <<'PY'
import os, re, sys
root = sys.argv[1]
cmake = open(os.path.join(root, "src/CMakeLists.txt")).read()
cmake = re.sub(r"#[^\n]*", "", cmake)
deps, lib_of = {}, {}
for m in re.finditer(r"\bkv_library\(\s*(\w+)([^)]*)\)", cmake):
    name, args = m.group(1), m.group(2).split()
    deps.setdefault(name, set())
    key = None
    for a in args:
        if a in ("DIRS", "DEPS", "EXCLUDE"):
            key = a
        elif key == "DIRS":
            lib_of[a] = name
        elif key == "DEPS" and a.startswith("kv_"):
            deps[name].add(a)
for m in re.finditer(r"\btarget_link_libraries\(\s*(\w+)([^)]*)\)", cmake):
    if m.group(1) in deps:
        deps[m.group(1)].update(a for a in m.group(2).split() if a.startswith("kv_") and a in deps)
rank = {}
def depth(lib, path=()):
    if lib in path:
        sys.exit("check-layers: the libraries depend on each other in a cycle: " + " -> ".join(path + (lib,)))
    if lib not in rank:
        rank[lib] = 1 + max((depth(d, path + (lib,)) for d in deps[lib] if d in deps), default=-1)
    return rank[lib]
for lib in deps:
    depth(lib)

bad = []
inc = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
src = os.path.join(root, "src")
for d, _, files in os.walk(src):
    files = [f for f in files if f.endswith((".h", ".cpp"))]
    if not files:
        continue
    folder = os.path.relpath(d, src)
    own = lib_of.get(folder)
    if own is None:
        bad.append(f"src/{folder}: no library lists this folder in its DIRS (src/CMakeLists.txt)")
        continue
    for f in sorted(files):
        for n, line in enumerate(open(os.path.join(d, f), encoding="utf-8", errors="replace"), 1):
            m = inc.match(line)
            if not m:
                continue
            target = lib_of.get(os.path.dirname(m.group(1)))
            if target is None or target == own:
                continue
            if rank[target] >= rank[own]:
                bad.append(f"src/{folder}/{f}:{n}: includes \"{m.group(1)}\" of {target} (rank {rank[target]}), "
                           f"which is not below {own} (rank {rank[own]})")
def ui_tier(folder):
    if folder in ("ui/controls", "ui/game/controls"):
        return 0, "kit"
    if folder in ("ui/hud", "ui/overhead") or folder.startswith("ui/game/"):
        return 1, "windows"
    if folder == "ui/world":
        return 2, "world"
    if folder.startswith("ui/"):
        return 3, "screens"
    return None
warn = []
for d, _, files in os.walk(os.path.join(src, "ui")):
    here = ui_tier(os.path.relpath(d, src))
    if here is None:
        continue
    for f in sorted(x for x in files if x.endswith((".h", ".cpp"))):
        for n, line in enumerate(open(os.path.join(d, f), encoding="utf-8", errors="replace"), 1):
            m = inc.match(line)
            there = ui_tier(os.path.dirname(m.group(1))) if m else None
            if there and there[0] > here[0]:
                warn.append(f"src/{os.path.relpath(d, src)}/{f}:{n}: the {here[1]} include \"{m.group(1)}\" "
                            f"of the {there[1]}")
for w in sorted(warn):
    print("warning:", w)
if warn:
    print(f"check-layers: {len(warn)} include lines in {len({w.split(':')[0] for w in warn})} files go against "
          "the ui order kit < windows < world < screens (warnings)")
for b in bad:
    print(b)
if bad:
    print("check-layers: a folder includes one of its own rank or above (see above)", file=sys.stderr)
    sys.exit(1)
order = sorted(deps, key=lambda l: (rank[l], l))
print("check-layers: every include goes to its own library or a lower rank;",
      " ".join(f"{l}={rank[l]}" for l in order))
PY
