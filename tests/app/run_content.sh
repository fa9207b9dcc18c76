#!/usr/bin/env bash
# scripts/run.sh against a built content set (the fixture set, or the test
# content set with its own accounts): it starts the local server on the set,
# runs the program against it from an empty run folder and stops the server
# when the program ends. The server's transcript shows the server information
# with the root id, and the program fetching the dependency table (and, with
# "every", each file of the set: the start-up set of the test content set
# holds all of them); the start-up passes its data layer and the interface
# runs until SIGTERM asks it to quit (status 0); a second run from the same
# folder fetches nothing. A scenario file with a typo stops the server at
# start, naming the line.
#   run_content.sh SOURCE_DIR KORVANE LOOPSRV CONTENT_DIR [ACCOUNTS [every [WORLD]]]
set -u
src="$1" korvane="$2" loopsrv="$3" fixture="$4"
accounts="${5:-$src/tests/data/content/server/accounts.ini}" every="${6:-}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp"
unset DISPLAY WAYLAND_DISPLAY XDG_DOCUMENTS_DIR XDG_CONFIG_HOME
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" "$home/.config"
chmod 700 "$XDG_RUNTIME_DIR"
echo 'XDG_DOCUMENTS_DIR="$HOME/documents"' > "$home/.config/user-dirs.dirs"
export KV_BUILD=0 KV_KORVANE="$korvane" KV_LOOPSRV="$loopsrv" KV_CONTENT="$fixture/content.dat" \
    KV_ACCOUNTS="$accounts" KV_RUN_DIR="$home/bin" KV_KEYS="$src/tests/data/loopsrv" KV_WORLD="${7:-}"
failed=0
table="$(awk -F'\t' '$1 == 4097 { print $2 }' "$fixture/content-index.tsv")"
table=$((table))
for round in 1 2; do
    # Emptied here: the background job's own redirection may come after the
    # wait below has read the first round's line.
    : > "$home/err"
    # Fetching every file of the set takes most of a minute on a busy machine.
    KV_LOOPSRV_LOG="$home/loopsrv-$round.log" timeout 180 "$src/scripts/run.sh" -nosound >/dev/null 2>"$home/err" &
    runner=$!
    # Until the interface runs or the runner ends (its timeout bounds the wait).
    until grep -q "the interface is running" "$home/err" 2>/dev/null; do
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.1
    done
    # The program runs as the run folder's copy, a path of this test alone; it
    # quits as a closed window would.
    client="$(pgrep -f "^$home/bin/korvane " || true)"
    [[ -n "$client" ]] && kill -TERM $client
    wait "$runner"
    status=$?
    log="$home/loopsrv-$round.log"
    [[ $status -eq 0 ]] || { echo "round $round: status $status: $(cat "$home/err")"; failed=1; }
    if ! grep -q "the interface is running" "$home/err" || grep -q "data layer" "$home/err"; then
        echo "round $round: the start-up did not pass the data layer: $(cat "$home/err")"
        failed=1
    fi
    grep -q "file sent 0x02 {0, $table, 379372," "$log" ||
        { echo "round $round: no server information naming table $table and root 379372: $(cat "$log")"; failed=1; }
    if [[ $round == 1 ]]; then
        grep -q "file recv 0x03 {$table, 0}" "$log" ||
            { echo "the program did not fetch the dependency table: $(cat "$log")"; failed=1; }
        # Maps, and the files that arrive with them (their terrain textures
        # and the models of their props), are fetched when the program enters
        # them, not at start-up; the creation preview's item models only when
        # character creation shows them.
        withmaps="$(awk -F'\t' '$4 == "map" { print $7 }' "$src/content/manifest.tsv" 2>/dev/null | tr ',' '\n')"
        # The files the world's script names (the townspeople's models) come with the map too.
        withmaps+=$'\n'"$(grep -ho '@[A-Za-z0-9_]*' "$src"/content/server/*.tsv 2>/dev/null | sed 's/^@//' | sort -u)"
        # A model's interface picture (its 'ui' word) arrives with the model.
        withmaps+=$'\n'"$(awk -F'\t' -v withmaps="$withmaps" 'BEGIN { n = split(withmaps, w, "\n"); for (i = 1; i <= n; i++) skip[w[i]] = 1 }
                $4 == "model" && ($3 ~ /^CrPreviewItem/ || $3 in skip) && match($5, /(^| )ui [A-Za-z0-9_]+/) {
                    s = substr($5, RSTART, RLENGTH); sub(/^ ?ui /, "", s); print s }' "$src/content/manifest.tsv" 2>/dev/null)"
        [[ $every == every ]] && for base in $(awk -F'\t' -v withmaps="$withmaps" 'BEGIN { n = split(withmaps, w, "\n"); for (i = 1; i <= n; i++) skip[w[i]] = 1 }
                NR > 1 && $4 != "map" && $4 != "texture:terrain" && $3 !~ /^CrPreviewItem/ && !($3 in skip) { print $2 }' "$fixture/content-index.tsv"); do
            grep -q "file sent 0x05 {$((base))," "$log" || { echo "file $base was not fetched"; failed=1; }
        done
    elif grep -q "file sent 0x05" "$log"; then
        echo "the second run fetched again: $(cat "$log")"
        failed=1
    fi
    [[ -f "$home/bin/Kv.dat" ]] || { echo "no archive in the run folder"; failed=1; }
done
# A typo in the accounts file stops the server at start with the line.
printf '[Account]\nEmail=a@example.invalid\nPassword=x\nColour=3\n' > "$home/bad.ini"
KV_ACCOUNTS="$home/bad.ini" timeout 60 "$src/scripts/run.sh" -nosound >/dev/null 2>"$home/err" && failed=1
grep -q "bad.ini:4: unknown key Colour" "$home/err" || { echo "the typo was not named: $(cat "$home/err")"; failed=1; }
exit $failed
