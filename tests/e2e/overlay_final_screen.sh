#!/usr/bin/env bash
# The final screen as a person sees it, in a real terminal under tmux, after a
# run on the example export and base map: the two web addresses in rows 4 and
# 7, the diversity in row 16, the line naming 'Rao.txt' in row 18 and the key
# prompt in row 20, every other row blank; one key ends the run with code 0.
# Args: $1 vantorel binary, $2 source dir, $3 shared data dir (unused).
set -u
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
source "$SRC/tests/lib/checks.sh"
source "$SRC/tests/lib/tmux.sh"
tmux_require

ROOT=$(mktemp -d)
trap 'tmux_stop; rm -rf "$ROOT"' EXIT

d="$ROOT/run"
mkdir "$d"
cp "$SRC/examples/data.txt" "$SRC/examples/citing.dbf" "$d/"
tmux_start "$d" "$BIN"
tmux_wait_for "Any key >" || fail "no start screen"
tmux_send x
if tmux_wait_for "Press any key ... >" 30; then ok "final screen shown"; else fail "no final screen"; fi
# The screen is complete once the cursor stands behind the prompt.
if tmux_wait_cursor "21,20"; then ok "cursor after the prompt"; else fail "cursor at $(tmux_cursor)"; fi

rao=$(tr -d '\n' < "$d/Rao.txt")
declare -A want=(
    [4]="   VOsViewer is freely available at https://www.vosviewer.com ."
    [6]="   The basemap (for all journals) can be downloaded at"
    [7]="   https://example.org/journals11/cited_all.txt ."
    [16]="$rao"
    [18]=" (This is also written to the file 'Rao.txt'.)"
    [20]=" Press any key ... >"
)
for r in $(seq 0 24); do
    got=$(tmux_row "$r")
    if [ -n "${want[$r]+x}" ]; then
        [ "$got" = "${want[$r]}" ] && ok "row $r" || fail "row $r: '$got' expected '${want[$r]}'"
    else
        [ -z "$got" ] || fail "row $r not blank: '$got'"
    fi
done
# The file that row 18 names is there, under that very name.
named=$(tmux_row 18 | sed -n "s/.*'\(.*\)'.*/\1/p")
[ -n "$named" ] && [ -f "$d/$named" ] && ok "the named file '$named' exists" || fail "no file '$named'"
case $rao in
    " Rao-Stirling diversity is: "[0-9]*.[0-9][0-9][0-9][0-9]) ok "diversity line in Rao.txt" ;;
    *) fail "Rao.txt: '$rao'" ;;
esac

tmux_send x
if status=$(tmux_wait_exit); then
    [ "$status" = 0 ] && ok "one key ends the run with code 0" || fail "exit code $status"
else
    fail "program did not end"
fi

finish "final screen checks passed"
