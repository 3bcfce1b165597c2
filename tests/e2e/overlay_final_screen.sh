#!/usr/bin/env bash
# The final screen as a person sees it, in a real terminal under tmux, after a
# run on the example export and base map: the two web addresses in rows 4 and
# 7, the diversity in row 16, the line naming 'rao.txt' in row 18 and the key
# prompt in row 20, every other row blank; one key ends the run with code 0.
# Args: $1 vantorel binary, $2 source dir, $3 shared data dir (unused).
set -u
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
command -v tmux > /dev/null || { echo "SKIP: tmux is not installed"; exit 77; }

ROOT=$(mktemp -d)
SOCK="$ROOT/tmux.sock"
cleanup() { tmux -S "$SOCK" kill-server > /dev/null 2>&1; rm -rf "$ROOT"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

t() { tmux -S "$SOCK" "$@"; }
screen() { t capture-pane -p -N; }
row() { screen | sed -n "$(($1 + 1))p"; }
trim() { local s=$1; printf '%s' "${s%"${s##*[! ]}"}"; }
wait_for() {
    local i
    for i in $(seq 1 300); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    return 1
}

d="$ROOT/run"
mkdir "$d"
cp "$SRC/examples/data.txt" "$SRC/examples/citing.dbf" "$d/"
t new-session -d -x 80 -y 25 -c "$d" "'$BIN'; echo \$? > rc.txt; sleep 30"
wait_for "Any key >" || fail "no start screen"
t send-keys x
if wait_for "Press any key ... >"; then ok "final screen shown"; else fail "no final screen: $(screen)"; fi
sleep 0.2

rao=$(tr -d '\n' < "$d/Rao.txt")
declare -A want=(
    [4]="   VOsViewer is freely available at https://www.vosviewer.com ."
    [6]="   The basemap (for all journals) can be downloaded at"
    [7]="   https://example.org/journals11/cited_all.txt ."
    [16]="$rao"
    [18]=" (This is also written to the file 'rao.txt'.)"
    [20]=" Press any key ... >"
)
for r in $(seq 0 24); do
    got=$(trim "$(row "$r")")
    if [ -n "${want[$r]+x}" ]; then
        [ "$got" = "${want[$r]}" ] && ok "row $r" || fail "row $r: '$got' expected '${want[$r]}'"
    else
        [ -z "$got" ] || fail "row $r not blank: '$got'"
    fi
done
case $rao in
    " Rao-Stirling diversity is: "[0-9]*.[0-9][0-9][0-9][0-9]) ok "diversity line in Rao.txt" ;;
    *) fail "Rao.txt: '$rao'" ;;
esac
[ "$(t display -p '#{cursor_x},#{cursor_y}')" = "21,20" ] && ok "cursor after the prompt" \
    || fail "cursor at $(t display -p '#{cursor_x},#{cursor_y}')"

t send-keys x
for i in $(seq 1 200); do [ -s "$d/rc.txt" ] && break; sleep 0.05; done
[ "$(cat "$d/rc.txt" 2> /dev/null)" = 0 ] && ok "one key ends the run with code 0" || fail "exit code $(cat "$d/rc.txt" 2> /dev/null)"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "final screen checks passed"
