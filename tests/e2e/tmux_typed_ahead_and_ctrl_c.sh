#!/usr/bin/env bash
# Keys typed ahead and Ctrl-C as a person at a terminal meets them, under
# tmux. Keys typed while the import runs, or together with the key that
# ends the start screen, do not answer the alert, the retry prompt or the
# final screen: each waits for a key pressed after it is drawn. Ctrl-C ends
# the run with code 130, says so, and hands the shell a terminal with echo
# and line mode back.
# Args: $1 vantorel binary, $2 source dir, $3 shared data dir (unused).
set -u
source "$(readlink -f "$2")/tests/lib/run.sh" "$@"
source "$SRC/tests/lib/tmux.sh"
tmux_require
MAKE_EXPORT="$(dirname "$BIN")/bench/make_export"
if [ ! -x "$MAKE_EXPORT" ]; then
    echo "SKIP: the export generator $MAKE_EXPORT is not built"
    exit 77
fi

expect_exit() {   # code, description
    local status
    if status=$(tmux_wait_exit 30); then
        [ "$status" = "$1" ] && ok "$2" || fail "$2: exit code $status"
    else
        fail "$2: the program did not end"
    fi
}

# data.txt: a first record whose address is longer than the 254 characters
# of `cs` (the alert), then 10,000 synthetic records, so that the import
# takes a few seconds before the alert comes and after it.
long_export() {
    local address
    address="$(for i in $(seq 10 49); do printf 'Lab %s, ' "$i"; done)Oslo, Norway."
    printf 'FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nAU Smith, J\nAF Smith, John\nTI A title\nSO A SOURCE\nC1 [Smith, John] %s\nCR Brown A, 1998, SCIENTOMETRICS, V41, P53\nNR 1\nPY 2000\nER\n\n' "$address" > "$1/data.txt"
    "$MAKE_EXPORT" 10000 "$1/more.txt" --no-header && cat "$1/more.txt" >> "$1/data.txt" && rm "$1/more.txt"
}

# --- the alert and the final screen ----------------------------------------
case=import
d=$(new_dir map)
long_export "$d"
tmux_start "$d" "$BIN"
tmux_wait_for "Any key >" || fail "no start screen"
# "x" ends the start screen; the Enter with it is typed ahead into the
# import, where it used to pick the preselected Abort unseen.
tmux_send x Enter
if tmux_wait_for "Value too long for field CS" 120; then ok "the alert is drawn"; else fail "no alert"; fi
tmux_running && ok "the Enter typed ahead did not answer the alert" || fail "the run ended: $(tmux_capture | tail -3)"
# Ignore, and a key typed ahead into the rest of the run.
tmux_send I x
if tmux_wait_for "Press any key" 120; then ok "the final screen is drawn"; else fail "no final screen"; fi
sleep 1   # time for a key typed ahead to end the wait, were it read
tmux_running && ok "the key typed ahead did not end the final screen" || fail "the final screen ended unanswered"
tmux_send q
expect_exit 1 "a key pressed at the final screen ends the run (an ignored alert: code 1)"

# --- the retry prompt --------------------------------------------------------
case=retry_prompt
d=$(new_dir)
tmux_start "$d" "$BIN"
tmux_wait_for "Any key >" || fail "no start screen"
tmux_send x n   # "n" typed together with the key that ends the start screen
if tmux_wait_for "Retry? (Y/N)"; then ok "the retry prompt is drawn"; else fail "no retry prompt"; fi
sleep 1
tmux_running && ! tmux_capture | grep -q "Abort" && ok "the 'n' typed ahead did not answer it" ||
    fail "the prompt was answered unseen"
tmux_send n   # give up; without cr.dbf the overlay's alert follows
if tmux_wait_for "Abort"; then ok "'n' pressed at the prompt gives up"; else fail "no alert after the give-up"; fi
tmux_send A
expect_exit 2 "Abort ends with code 2"

# --- Ctrl-C from a shell -----------------------------------------------------
case=ctrl_c
d=$(new_dir)
tmux_start "$d" env PS1='$ ' bash --norc --noprofile -i
tmux_wait_for '$' || fail "no shell prompt"
tmux_send -l "$BIN"
tmux_send Enter
tmux_wait_for "Any key >" || fail "no start screen"
tmux_send C-c
if tmux_wait_for "vantorel: interrupted (SIGINT); the files of this run are incomplete."; then
    ok "the interruption is said"
else
    fail "no message"
fi
tmux_capture | grep -q "Any key >" && fail "the program's screen is still shown" || ok "the shell's screen is back"
tmux_send -l 'echo "code=$?"'
tmux_send Enter
if tmux_wait_for "code=130"; then ok "exit code 130"; else fail "exit code not 130"; fi
# Typed commands are echoed and lines are read whole: the shell's terminal.
tmux_send -l "stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\n' ' '; echo END"
tmux_send Enter
if tmux_wait_for "icanon echo END"; then ok "line mode and echo are back"; else fail "terminal modes not restored"; fi

finish "typed-ahead keys and Ctrl-C at a terminal: all checks passed"
