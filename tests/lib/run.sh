# Helpers for test scripts that run the program without a terminal in
# scratch folders. Source it with the script's arguments (the program, the
# source folder); it sources checks.sh and sets BIN (the program), SRC, FIX
# (the driver fixtures), PY (python3) and ROOT (a scratch folder removed at
# exit).
#
#   source "$(readlink -f "$2")/tests/lib/run.sh" "$@"
#   d=$(new_dir export map)          # data.txt and citing.dbf in a new folder
#   run_with_input "$d" 'xI'         # stdin from these bytes; sets rc
#   run_yes_i "$d"                   # stdin from `yes I`; sets rc
#   expect_rc 1
#   expect_alerts "$d" 1             # alerts on stderr, and the count said at the end

BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
source "$SRC/tests/lib/checks.sh"
FIX="$SRC/tests/fixtures/driver"
PY=/usr/bin/python3
ROOT=$(mktemp -d)
_remove_root() {
    # A terminal of tmux.sh goes first; a test may have left a folder unwritable.
    ! declare -F tmux_stop >/dev/null || tmux_stop
    chattr -R -i "$ROOT" 2>/dev/null
    chmod -R u+w "$ROOT" 2>/dev/null
    rm -rf "$ROOT"
}
trap _remove_root EXIT

# A fresh working directory under $ROOT; with "export" it holds data.txt,
# with "map" the base map citing.dbf.
new_dir() {
    local d
    d=$(mktemp -d "$ROOT/run.XXXX")
    for what in "$@"; do
        case $what in
            export) cp "$FIX/export.txt" "$d/data.txt" ;;
            map) "$PY" "$FIX/make_citing.py" "$d" ;;
        esac
    done
    echo "$d"
}

# Runs the program in $1 with stdin from the bytes $2 (printf %b); sets rc.
run_with_input() {
    local dir=$1 input=$2
    (cd "$dir" && printf '%b' "$input" | timeout 60 "$BIN" > out.txt 2> err.txt)
    rc=$?
}

# Runs the program in $1 answering every wait with "I" (and line feeds); sets rc.
run_yes_i() {
    (cd "$1" && yes I | timeout 60 "$BIN" > out.txt 2> err.txt)
    rc=$?
}

expect_rc() { if [ "$rc" -eq "$1" ]; then ok "exit code $1"; else fail "exit code $rc, expected $1"; fi; }

expect_in() {   # file, text, description
    if grep -qF -- "$2" "$1"; then ok "$3"; else fail "$3: '$2' not in $(basename "$1")"; fi
}

count_in() { grep -oF -- "$2" "$1" | wc -l; }

# expect_alerts DIR N: N alerts on standard error, and, when some were
# ignored, the closing line that counts them.
expect_alerts() {
    local dir=$1 want=$2 shown ignored said
    shown=$(grep -c '^Error: ' "$dir/err.txt")
    [ "$shown" -eq "$want" ] && ok "$want alert(s)" || fail "$shown alert(s), expected $want: $(grep '^Error: ' "$dir/err.txt" | head -5)"
    ignored=$(grep -c '? Ignore$' "$dir/err.txt")
    said=$(sed -n 's/^vantorel: \([0-9]*\) alerts\{0,1\} w[ae][sr]e\{0,1\} ignored; .*/\1/p' "$dir/err.txt")
    if [ "$ignored" -eq 0 ]; then
        [ -z "$said" ] && ok "no count of ignored alerts" || fail "count of ignored alerts said: $said"
    else
        [ "$said" = "$ignored" ] && ok "the end says $ignored alert(s) were ignored" ||
            fail "ignored $ignored, the end says '${said}'"
    fi
}
