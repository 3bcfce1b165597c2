# Helpers for tests that drive the program in a real terminal under tmux.
# Source this file from a test script (scripts get the source dir as $2):
#
#   source "$2/tests/lib/tmux.sh"
#   tmux_require                        # exit 77 (skip) without tmux
#   tmux_start "$dir" "$1"              # the program in an 80x25 terminal
#   tmux_wait_for "Any key >" || exit 1
#   tmux_send x                         # keys as tmux send-keys takes them
#   tmux_row 16                         # one screen row (0-based), as shown
#   tmux_cursor                         # "column,row" of the cursor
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
# terminal of TMUX_COLS x TMUX_ROWS, after stopping the one an earlier
# tmux_start began. The pane stays after the command ends, so its last
# screen and exit code can still be read.
tmux_start() {
    local dir=$1
    shift
    local cmd
    printf -v cmd '%q ' "$@"
    tmux_stop
    _tmux_dir=$(mktemp -d)
    printf 'set -g remain-on-exit on\nset -g status off\nset -g default-terminal screen\n' >"$_tmux_dir/conf"
    # Stops the server at exit, unless the script has an exit trap of its
    # own, which then calls tmux_stop itself.
    [[ -n "$(trap -p EXIT)" ]] || trap tmux_stop EXIT
    # The shell records the program's exit code in a file: tmux's own
    # pane_dead_status is sometimes never filled in (tmux 3.3).
    _tmux -f "$_tmux_dir/conf" new-session -d -s main -x "$TMUX_COLS" -y "$TMUX_ROWS" -c "$dir" \
        "$cmd; echo \$? > $(printf '%q' "$_tmux_dir/status.tmp") && mv $(printf '%q %q' "$_tmux_dir/status.tmp" "$_tmux_dir/status")"
}

# tmux_send KEYS...: as tmux send-keys takes them ("x", "Enter", "Left").
tmux_send() { _tmux send-keys -t main "$@"; }

# tmux_capture: the screen as text, one line per row, trailing blanks removed.
tmux_capture() { _tmux capture-pane -p -t main; }

# tmux_row N: row N of the screen (0 = top), trailing blanks removed.
tmux_row() { tmux_capture | sed -n "$(($1 + 1))p"; }

# tmux_cursor: where the cursor stands, as "column,row" (0-based).
tmux_cursor() { _tmux display-message -p -t main '#{cursor_x},#{cursor_y}'; }

# tmux_dump [TITLE]: the screen framed, for a failure message on stderr.
tmux_dump() {
    {
        echo "---- screen${1:+: $1} ----"
        tmux_capture | nl -ba -v0 -w2 -s'|'
        echo "----"
    } >&2
}

# _tmux_until SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it
# succeeds; past SECONDS says what it waited for, dumps the screen and
# returns 1.
_tmux_until() {
    local limit=$1 what=$2
    shift 2
    local end=$((SECONDS + limit))
    while ((SECONDS <= end)); do
        "$@" && return 0
        sleep 0.1
    done
    echo "timed out after ${limit}s $what" >&2
    tmux_dump
    return 1
}
_tmux_shows() { tmux_capture | grep -qF -- "$1"; }
_tmux_hides() { ! _tmux_shows "$1"; }
_tmux_ended() { [[ -s "$_tmux_dir/status" ]]; }

# tmux_wait_for TEXT [SECONDS]: waits until TEXT appears on the screen; on
# timeout dumps the screen and returns 1.
tmux_wait_for() { _tmux_until "${2:-$TMUX_TIMEOUT}" "waiting for: $1" _tmux_shows "$1"; }

# tmux_wait_gone TEXT [SECONDS]: waits until TEXT is no longer on the screen.
tmux_wait_gone() { _tmux_until "${2:-$TMUX_TIMEOUT}" "; still on the screen: $1" _tmux_hides "$1"; }

# tmux_wait_exit [SECONDS]: waits until the command has ended and prints its
# exit code; on timeout dumps the screen and returns 1.
tmux_wait_exit() {
    _tmux_until "${1:-$TMUX_TIMEOUT}" "waiting for the program to end" _tmux_ended || return 1
    cat "$_tmux_dir/status"
}

# tmux_wait_cursor COLUMN,ROW [SECONDS]: waits until the cursor stands there
# (the screen is drawn up to it); on timeout dumps the screen and returns 1.
tmux_wait_cursor() { _tmux_until "${2:-$TMUX_TIMEOUT}" "waiting for the cursor at $1" _tmux_cursor_at "$1"; }
_tmux_cursor_at() { [[ "$(tmux_cursor)" == "$1" ]]; }
