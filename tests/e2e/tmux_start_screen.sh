#!/usr/bin/env bash
# The import's console dialogue as a person sees it, in a real terminal under
# tmux: the start screen in rows 1 to 15, "Any key >" at row 16, and without
# data.txt the two retry texts at rows 10 and 11 from column 10, with the
# entry field at column 25 showing the previous answer.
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
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
ok() { echo "ok   [$case]: $*"; }

t() { tmux -S "$SOCK" "$@"; }
# The screen, trailing blanks as written kept; row N is line N+1.
screen() { t capture-pane -p -N; }
row() { screen | sed -n "$(($1 + 1))p"; }
cursor() { t display -p '#{cursor_x},#{cursor_y}'; }
# Waits until the screen holds the text (about 10 s at most).
wait_for() {
    local i
    for i in $(seq 1 200); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    return 1
}
wait_exit() {
    local i
    for i in $(seq 1 200); do
        [ -s "$1/rc.txt" ] && return 0
        sleep 0.05
    done
    return 1
}
start() {   # in directory $1
    t kill-server > /dev/null 2>&1
    t new-session -d -x 80 -y 25 -c "$1" "'$BIN'; echo \$? > rc.txt"
}
expect_row() {   # row, expected text (trailing blanks compared as shown)
    local got
    got=$(row "$1")
    if [ "${got%"${got##*[! ]}"}" = "${2%"${2##*[! ]}"}" ]; then ok "row $1"; else fail "row $1: '$got' expected '$2'"; fi
}

START_LINES=(
    ""
    "The data are from ISI's Web-of-Science in the format \"Plain text\"."
    "The program assumes a file with input and with the name \"data.txt\"."
    ""
    "Note that the default name for the saved file is \"savedrecs.txt\". "
    "This is too long a filename for this program to handle. "
    "Rename it into \"data.txt\", please."
    ""
    "The output is the organization of this information in files which allow for "
    "relational database management (e.g., MS Access) or separate analysis as "
    "spreadsheets. These files are in the dBASE-format."
    ""
    "The program uses a lot of diskspace which is given free thereafter."
    "Without sufficient diskspace an error is generated and the routine stops."
    ""
)

# --- the start screen -------------------------------------------------------
case=start_screen
d=$(mktemp -d "$ROOT/run.XXXX")
start "$d"
if wait_for "Any key >"; then ok "prompt shown"; else fail "no prompt"; fi
expect_row 0 ""
for i in "${!START_LINES[@]}"; do expect_row $((i + 1)) "${START_LINES[$i]}"; done
expect_row 16 "Any key >"
[ "$(cursor)" = "9,16" ] && ok "cursor after the prompt" || fail "cursor at $(cursor)"

# --- the retry dialogue -----------------------------------------------------
case=retry_dialogue
t send-keys x
if wait_for "Retry? (Y/N)"; then ok "retry prompt shown"; else fail "no retry prompt"; fi
for r in $(seq 0 24); do
    case $r in
        10) expect_row 10 "           There is no file data.txt" ;;
        11) expect_row 11 "           Retry? (Y/N)" ;;
        *) [ -z "$(row "$r" | tr -d ' ')" ] || fail "row $r not blank: '$(row "$r")'" ;;
    esac
done
[ "$(cursor)" = "25,11" ] && ok "entry field at row 11, column 25" || fail "cursor at $(cursor)"
t send-keys y
sleep 0.3
line=$(row 11)
[ "${line:25:1}" = "y" ] && ok "the field shows the previous answer" || fail "row 11: '$line'"
[ "${line:10:14}" = " Retry? (Y/N) " ] && ok "prompt fills columns 10 to 23" || fail "row 11: '$line'"
t send-keys n   # give up; without cr.dbf the overlay's alert follows
if wait_for "Abort"; then ok "alert drawn after the give-up"; else fail "no alert"; fi
[ -e "$d/data2.txt" ] && fail "the import ran after a give-up" || ok "nothing of the import made"
t send-keys A
if wait_exit "$d"; then
    [ "$(cat "$d/rc.txt")" = 2 ] && ok "Abort ends with code 2" || fail "exit code $(cat "$d/rc.txt")"
else
    fail "program did not end"
fi

# --- data.txt present: no retry prompt, the import runs -------------------
case=import_runs
d=$(mktemp -d "$ROOT/run.XXXX")
cp "$SRC/tests/fixtures/driver/export.txt" "$d/data.txt"
/usr/bin/python3 "$SRC/tests/fixtures/driver/make_citing.py" "$d"
start "$d"
wait_for "Any key >" || fail "no prompt"
t send-keys x
if wait_for "Press any key"; then ok "import and overlay ran to the final screen"; else fail "no final screen: $(screen)"; fi
screen | grep -q "Retry" && fail "retry prompt although data.txt exists"
t send-keys x
if wait_exit "$d"; then
    [ "$(cat "$d/rc.txt")" = 0 ] && ok "exit code 0" || fail "exit code $(cat "$d/rc.txt")"
else
    fail "program did not end"
fi
for f in data au af em cs cr core csau; do [ -f "$d/$f.dbf" ] || fail "$f.dbf missing"; done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all console checks passed"
