#!/usr/bin/env bash
# Every output file is made anew: a symbolic link standing at an output's
# name is replaced by a regular file, and the file it points to, outside the
# folder, is neither written nor made. The inputs data.txt and citing.dbf
# may themselves be links; they are only read. Without a terminal.
# Args: $1 vantorel binary, $2 source dir, $3 shared data dir (unused).
set -u
source "$(readlink -f "$2")/tests/lib/run.sh" "$@"

OUTPUTS="data2.txt data.dbf core.dbf core.dbt au.dbf af.dbf em.dbf cs.dbf csau.dbf cr.dbf de.dbf id.dbf
wc.dbf wc10.dbf wc10.vec batch.txt abstract.txt cr1.dbf overlay.dbf citing.txt Rao.txt temp.dbf temp.txt
au.idx au8.idx au9.idx nr.idx sc.idx jcr.idx citedj.idx"

plain=$(mktemp -d "$ROOT/plain.XXXX")
cp "$SRC/examples/data.txt" "$SRC/examples/citing.dbf" "$plain/"
case=without_links
run_with_input "$plain" 'x'
expect_rc 0

# Each link points to a file of its own outside the folder, or to none.
for target in file none; do
    case="links_to_$target"
    d=$(mktemp -d "$ROOT/links.XXXX")
    away=$(mktemp -d "$ROOT/away.XXXX")
    ln -s "$SRC/examples/data.txt" "$SRC/examples/citing.dbf" "$d/"
    for f in $OUTPUTS; do
        [ "$target" = file ] && echo "not the program's $f" > "$away/$f"
        ln -s "$away/$f" "$d/$f"
    done
    run_with_input "$d" 'x'
    expect_rc 0
    expect_alerts "$d" 0
    changed="" not_regular="" differ=""
    for f in $OUTPUTS; do
        if [ "$target" = file ]; then
            [ "$(cat "$away/$f")" = "not the program's $f" ] || changed="$changed $f"
        else
            [ -e "$away/$f" ] && changed="$changed $f"
        fi
        { [ -f "$d/$f" ] && [ ! -L "$d/$f" ]; } || not_regular="$not_regular $f"
        # A table's header holds the day it was made (bytes 1 to 3).
        skip=0
        case $f in *.dbf) skip=4 ;; esac
        cmp -s -i "$skip" "$plain/$f" "$d/$f" || differ="$differ $f"
    done
    [ -z "$changed" ] && ok "no file outside the folder written or made" || fail "written through:$changed"
    [ -z "$not_regular" ] && ok "every output a regular file" || fail "not regular files:$not_regular"
    [ -z "$differ" ] && ok "the same bytes as without links" || fail "other bytes:$differ"
    [ -L "$d/data.txt" ] && [ -L "$d/citing.dbf" ] && ok "the input links stay" || fail "an input link was replaced"
done

finish "outputs made anew, never through a link"
