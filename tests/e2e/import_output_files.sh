#!/usr/bin/env bash
# The text files of the import's last phases end to end, without a terminal:
# "wc10.vec", "batch.txt", "abstract.txt" and "temp.txt" are written on a
# normal run; where one of them cannot be made (a directory or a FIFO under
# its name) the alert names it, Abort ends with exit code 2, and Ignore goes
# on without that file while every other output is as on a normal run.
# (A file-size limit that hits only these files cannot be set from outside:
# the tables written before them are always larger. The unit tests cover it
# with RLIMIT_FSIZE around the phases.)
# Args: $1 vantorel binary, $2 source dir, $3 shared data dir (unused).
set -u
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
source "$SRC/tests/lib/checks.sh"
PY=/usr/bin/python3

# Everything a run writes that another run must reproduce byte for byte.
OUTPUTS="data2.txt data.dbf au.dbf af.dbf em.dbf cs.dbf csau.dbf cr.dbf core.dbf core.dbt de.dbf id.dbf
wc.dbf wc10.dbf temp.dbf sc.idx nr.idx abstract.txt wc10.vec batch.txt cr1.dbf overlay.dbf citing.txt Rao.txt"
IGNORE_ALL="x$(printf 'I%.0s' $(seq 1 200))"

ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT

new_dir() {
    local d
    d=$(mktemp -d "$ROOT/run.XXXX")
    cp "$SRC/tests/fixtures/lists/export.txt" "$d/data.txt"
    "$PY" "$SRC/tests/fixtures/driver/make_citing.py" "$d"
    echo "$d"
}

run_with_input() {   # dir, input bytes; sets rc
    (cd "$1" && printf '%s' "$2" | timeout 60 "$BIN" > out.txt 2> err.txt)
    rc=$?
}

expect_rc() { if [ "$rc" -eq "$1" ]; then ok "exit code $1"; else fail "exit code $rc, expected $1"; fi; }

alerts_naming() { grep -cxF "File: $2" "$1/err.txt"; }

# Every output but those named in $3 is as in the reference run.
same_as_reference() {
    local dir=$1 skip=" $3 " f differ=""
    for f in $OUTPUTS; do
        case "$skip" in *" $f "*) continue ;; esac
        cmp -s "$ref/$f" "$dir/$f" || differ="$differ $f"
    done
    if [ -z "$differ" ]; then ok "every other output as on a normal run ($2)"; else fail "differ from a normal run:$differ"; fi
}

# --- a normal run: every file there ---------------------------------------
case=normal
ref=$(new_dir)
run_with_input "$ref" 'x'
expect_rc 0
missing=""
for f in $OUTPUTS temp.txt; do [ -f "$ref/$f" ] || missing="$missing $f"; done
if [ -z "$missing" ]; then ok "every output file made"; else fail "missing:$missing"; fi
[ -s "$ref/err.txt" ] && fail "alert on a normal run: $(cat "$ref/err.txt")"
vec=$(cat "$ref/wc10.vec"; echo .)
lf_count=$(tr -cd '\n' < "$ref/wc10.vec" | wc -c)
if [ "${vec:0:15}" = $'\n*Vertices 224\n' ] && [ "$lf_count" -eq 226 ] && [ "${vec: -2}" = $'\n.' ]; then
    ok "wc10.vec: header, 224 counts, a line break at the end"
else
    fail "wc10.vec is not a vector of 224 counts"
fi
if [ "$(tr -cd '\n' < "$ref/batch.txt" | wc -c)" -eq 3 ] && [ "$(head -c 1 "$ref/batch.txt" | tr '\n' N)" = N ] \
    && [ "$(tail -c 4 "$ref/batch.txt")" = "|n3|" ]; then
    ok "batch.txt: one line per record"
else
    fail "batch.txt: $(cat "$ref/batch.txt")"
fi

# Every file the run wrote is named in the README's table of files.
unlisted=""
for f in $(ls "$ref"); do
    case $f in data.txt|citing.dbf|out.txt|err.txt) continue ;; esac
    sed -n '/^## Files/,/^## /p' "$SRC/README.md" | grep -qF "\`$f\`" || unlisted="$unlisted $f"
done
if [ -z "$unlisted" ]; then ok "README lists every file written"; else fail "not in the README's table of files:$unlisted"; fi

# --- the exit code after an ignored alert -------------------------------
# A run that reached its end after an ignored alert exits with 1; builds
# without that rule exit with 0. Found out once, from an alert of another
# phase (a table that cannot be made), and expected below.
case=probe
d=$(new_dir)
mkdir "$d/csau.dbf"
run_with_input "$d" "$IGNORE_ALL"
ignored_rc=$rc
case $ignored_rc in
    1) ok "exit code 1 after an ignored alert" ;;
    0) echo "note: this build exits with 0 after an ignored alert; the Ignore cases below expect 0" ;;
    *) fail "exit code $ignored_rc after an ignored alert" ;;
esac

# --- a file that cannot be made --------------------------------------------
for name in wc10.vec batch.txt abstract.txt temp.txt; do
    for obstacle in directory fifo; do
        case="${name}_${obstacle}_abort"
        d=$(new_dir)
        if [ $obstacle = directory ]; then mkdir "$d/$name"; else mkfifo "$d/$name"; fi
        # The import erases "abstract.txt" and "temp.txt" before it makes
        # them, so a FIFO under those names is simply replaced.
        replaced=no
        [ $obstacle = fifo ] && { [ $name = abstract.txt ] || [ $name = temp.txt ]; } && replaced=yes

        [ $replaced = yes ] && case="${name}_${obstacle}_replaced"
        run_with_input "$d" 'xA'
        if [ $replaced = yes ]; then
            expect_rc 0
            [ -s "$d/err.txt" ] && fail "alert: $(cat "$d/err.txt")"
            same_as_reference "$d" "FIFO replaced" ""
            continue
        fi
        [ "$rc" -ne 124 ] || fail "hung"
        expect_rc 2
        if [ "$(alerts_naming "$d" "$name")" -eq 1 ]; then ok "the alert names $name"; else fail "alerts: $(cat "$d/err.txt")"; fi

        case="${name}_${obstacle}_ignore"
        d=$(new_dir)
        if [ $obstacle = directory ]; then mkdir "$d/$name"; else mkfifo "$d/$name"; fi
        run_with_input "$d" "$IGNORE_ALL"
        [ "$rc" -ne 124 ] || fail "hung"
        expect_rc "$ignored_rc"
        # The overlay writes its map lines through "temp.txt" too: it
        # alerts again and has no map file; the import's alert comes first.
        if [ $name = temp.txt ]; then
            if [ "$(grep -m1 '^File: ' "$d/err.txt")" = "File: temp.txt" ]; then ok "the first alert names temp.txt"; else fail "alerts: $(cat "$d/err.txt")"; fi
            [ -e "$d/abstract.txt" ] && fail "abstract.txt made without a whole temp.txt"
            same_as_reference "$d" "Ignore" "abstract.txt citing.txt"
        else
            if [ "$(grep -c '^File: ' "$d/err.txt")" -eq 1 ] && [ "$(alerts_naming "$d" "$name")" -eq 1 ]; then
                ok "one alert, naming $name"
            else
                fail "alerts: $(cat "$d/err.txt")"
            fi
            same_as_reference "$d" "Ignore" "$name"
        fi
        if [ $obstacle = directory ] && [ -d "$d/$name" ]; then ok "directory left alone"; fi
    done
done

finish "all output-file checks passed"
