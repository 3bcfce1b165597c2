# Helpers for tests that drive the program in a real terminal under tmux.
# Source this file from a test script. Run directly (the test list runs
# every script here), it tests itself on a small shell dialogue.
#
#   source "$2/tests/e2e/lib_tmux.sh"
#   tmux_require                        # exit 77 (skip) without tmux
#   tmux_start "$dir" "$1"              # the program in an 80x25 terminal
#   tmux_wait_for "Any key >" || exit 1
#   tmux_send x                         # keys as tmux send-keys takes them
#   tmux_row 16                         # one screen row (0-based), as shown
#   status=$(tmux_wait_exit) || exit 1  # the program's exit code
#
# Each script gets a tmux server of its own (its own socket), so scripts may
# run side by side; the server is stopped when the script exits (a script
# with an EXIT trap of its own calls tmux_stop there).

TMUX_ROWS=${TMUX_ROWS:-25}
TMUX_COLS=${TMUX_COLS:-80}
TMUX_TIMEOUT=${TMUX_TIMEOUT:-10}
_tmux_dir=""

_tmux() { tmux -S "$_tmux_dir/socket" "$@"; }

tmux_require() {
    if ! command -v tmux >/dev/null 2>&1; then
        echo "SKIP: tmux is not installed"
        exit 77
    fi
}

tmux_stop() {
    [[ -n "$_tmux_dir" ]] || return 0
    _tmux kill-server >/dev/null 2>&1 || true
    rm -rf "$_tmux_dir"
    _tmux_dir=""
}

# tmux_start DIR COMMAND [ARGS...]: runs the command in DIR in a detached
# terminal of TMUX_COLS x TMUX_ROWS. The pane stays after the command ends,
# so its last screen and exit code can still be read.
tmux_start() {
    local dir=$1
    shift
    local cmd
    printf -v cmd '%q ' "$@"
    _tmux_dir=$(mktemp -d)
    printf 'set -g remain-on-exit on\nset -g status off\nset -g default-terminal screen\n' >"$_tmux_dir/conf"
    # Stops the server at exit, unless the script has an exit trap of its
    # own, which then calls tmux_stop itself.
    [[ -n "$(trap -p EXIT)" ]] || trap tmux_stop EXIT
    _tmux -f "$_tmux_dir/conf" new-session -d -s main -x "$TMUX_COLS" -y "$TMUX_ROWS" -c "$dir" \
        "exec $cmd"
}

# tmux_send KEYS...: as tmux send-keys takes them ("x", "Enter", "Left").
tmux_send() { _tmux send-keys -t main "$@"; }

# tmux_capture: the screen as text, one line per row, trailing blanks removed.
tmux_capture() { _tmux capture-pane -p -t main; }

# tmux_row N: row N of the screen (0 = top), trailing blanks removed.
tmux_row() { tmux_capture | sed -n "$(($1 + 1))p"; }

# tmux_dump [TITLE]: the screen framed, for a failure message on stderr.
tmux_dump() {
    {
        echo "---- screen${1:+: $1} ----"
        tmux_capture | nl -ba -v0 -w2 -s'|'
        echo "----"
    } >&2
}

# tmux_wait_for TEXT [SECONDS]: waits until TEXT appears on the screen; on
# timeout dumps the screen and returns 1.
tmux_wait_for() {
    local text=$1 limit=${2:-$TMUX_TIMEOUT}
    local end=$((SECONDS + limit))
    while ((SECONDS <= end)); do
        if tmux_capture | grep -qF -- "$text"; then
            return 0
        fi
        sleep 0.1
    done
    echo "timed out after ${limit}s waiting for: $text" >&2
    tmux_dump
    return 1
}

# tmux_wait_gone TEXT [SECONDS]: waits until TEXT is no longer on the screen.
tmux_wait_gone() {
    local text=$1 limit=${2:-$TMUX_TIMEOUT}
    local end=$((SECONDS + limit))
    while ((SECONDS <= end)); do
        if ! tmux_capture | grep -qF -- "$text"; then
            return 0
        fi
        sleep 0.1
    done
    echo "timed out after ${limit}s; still on the screen: $text" >&2
    tmux_dump
    return 1
}

# tmux_wait_exit [SECONDS]: waits until the command has ended and prints its
# exit code; on timeout dumps the screen and returns 1.
tmux_wait_exit() {
    local limit=${1:-$TMUX_TIMEOUT}
    local end=$((SECONDS + limit))
    while ((SECONDS <= end)); do
        if [[ "$(_tmux display-message -p -t main '#{pane_dead}')" == 1 ]]; then
            _tmux display-message -p -t main '#{pane_dead_status}'
            return 0
        fi
        sleep 0.1
    done
    echo "timed out after ${limit}s waiting for the program to end" >&2
    tmux_dump
    return 1
}

# ---- self-test, when run as a script ---------------------------------------
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    tmux_require
    work=$(mktemp -d)
    trap 'tmux_stop; rm -rf "$work"' EXIT
    tmux_start "$work" bash -c 'tput cup 12 30; printf "ready>"; read -rn1 k; printf "\ngot %s in %s" "$k" "$PWD"; exit 3'
    tmux_wait_for "ready>" || exit 1
    [[ "$(tmux_row 12)" == "$(printf '%30s' '')ready>" ]] || { echo "row 12 wrong"; tmux_dump; exit 1; }
    [[ "$(_tmux display-message -p -t main '#{pane_width}x#{pane_height}')" == "${TMUX_COLS}x${TMUX_ROWS}" ]] \
        || { echo "terminal size wrong"; exit 1; }
    tmux_send x
    tmux_wait_for "got x in $work" || exit 1
    status=$(tmux_wait_exit) || exit 1
    [[ "$status" == 3 ]] || { echo "exit code $status, expected 3"; exit 1; }
    # A text that never comes fails in the time given, with the screen shown.
    if tmux_wait_for "never shown" 1 2>/dev/null; then echo "wait_for did not time out"; exit 1; fi
    echo "lib_tmux self-test passed"
fi
