#!/usr/bin/env bash
# The import's console dialogue as a person sees it, in a real terminal under
# tmux: the start screen in rows 1 to 15, "Any key >" at row 16, and without
# data.txt the two retry texts at rows 10 and 11 from column 10, with the
# entry field at column 25 showing the previous answer.
# Args: $1 vantorel binary, $2 source dir, $3 shared data dir (unused).
set -u
source "$(readlink -f "$2")/tests/lib/run.sh" "$@"
source "$SRC/tests/lib/tmux.sh"
tmux_require

expect_row() {   # row, expected text (trailing blanks aside)
    local got want=$2
    got=$(tmux_row "$1")
    if [ "$got" = "${want%"${want##*[! ]}"}" ]; then ok "row $1"; else fail "row $1: '$got' expected '$2'"; fi
}
# The program's exit code, once it has ended.
expect_exit() {
    local status
    if status=$(tmux_wait_exit); then
        [ "$status" = "$1" ] && ok "$2" || fail "exit code $status"
    else
        fail "program did not end"
    fi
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
d=$(new_dir)
tmux_start "$d" "$BIN"
if tmux_wait_for "Any key >"; then ok "prompt shown"; else fail "no prompt"; fi
expect_row 0 ""
for i in "${!START_LINES[@]}"; do expect_row $((i + 1)) "${START_LINES[$i]}"; done
expect_row 16 "Any key >"
[ "$(tmux_cursor)" = "9,16" ] && ok "cursor after the prompt" || fail "cursor at $(tmux_cursor)"

# --- the retry dialogue -----------------------------------------------------
case=retry_dialogue
tmux_send x
if tmux_wait_for "Retry? (Y/N)"; then ok "retry prompt shown"; else fail "no retry prompt"; fi
for r in $(seq 0 24); do
    case $r in
        10) expect_row 10 "           There is no file data.txt" ;;
        11) expect_row 11 "           Retry? (Y/N)" ;;
        *) [ -z "$(tmux_row "$r")" ] || fail "row $r not blank: '$(tmux_row "$r")'" ;;
    esac
done
[ "$(tmux_cursor)" = "25,11" ] && ok "entry field at row 11, column 25" || fail "cursor at $(tmux_cursor)"
tmux_send y
# Asked again: the prompt fills columns 10 to 23, the field shows "y".
if tmux_wait_row 11 "           Retry? (Y/N)  y"; then ok "the field shows the previous answer"; else fail "row 11: '$(tmux_row 11)'"; fi
[ "$(tmux_cursor)" = "25,11" ] && ok "entry field waits again" || fail "cursor at $(tmux_cursor)"
# On a terminal any answer but "n" tries again (without one only "Y" does).
tmux_send x
if tmux_wait_row 11 "           Retry? (Y/N)  x"; then ok "another answer tries again"; else fail "row 11: '$(tmux_row 11)'"; fi
tmux_running || fail "the program ended at 'x'"
tmux_send n   # give up; without cr.dbf the overlay's alert follows
if tmux_wait_for "Abort"; then ok "alert drawn after the give-up"; else fail "no alert"; fi
[ -e "$d/data2.txt" ] && fail "the import ran after a give-up" || ok "nothing of the import made"
tmux_send A
expect_exit 2 "Abort ends with code 2"

# --- data.txt present: no retry prompt, the import runs -------------------
case=import_runs
d=$(new_dir export map)
tmux_start "$d" "$BIN"
tmux_wait_for "Any key >" || fail "no prompt"
tmux_send x
if tmux_wait_for "Press any key" 30; then ok "import and overlay ran to the final screen"; else fail "no final screen"; fi
tmux_capture | grep -q "Retry" && fail "retry prompt although data.txt exists"
tmux_send x
expect_exit 0 "exit code 0"
for f in data au af em cs cr core csau; do [ -f "$d/$f.dbf" ] || fail "$f.dbf missing"; done

finish "all console checks passed"
