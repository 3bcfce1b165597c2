#!/usr/bin/env bash
# The import driver end to end, without a terminal: the start screen, the
# file test with its retry dialogue (answers from a pipe or a fifo), the
# record tables of a completed import, a give-up, a closed input, and tables
# or disks that cannot be written.
# Args: $1 vantorel binary, $2 source dir, $3 shared data dir (unused).
set -u
source "$(readlink -f "$2")/tests/lib/run.sh" "$@"
TABLES="data au af em cs cr core csau"
IMPORT_FILES="data2.txt data.dbf au.dbf af.dbf em.dbf cs.dbf core.dbf core.dbt csau.dbf"

expect_tables() {
    local dir=$1 t missing=""
    for t in $TABLES; do [ -f "$dir/$t.dbf" ] || missing="$missing $t.dbf"; done
    [ -f "$dir/core.dbt" ] || missing="$missing core.dbt"
    if [ -z "$missing" ]; then ok "the eight tables and core.dbt exist"; else fail "missing:$missing"; fi
    # The import's last structure table stays: the two fields of wc10.
    if [ "$("$PY" -c 'import sys, dbfread; print([(r["FIELD_NAME"], r["FIELD_TYPE"], r["FIELD_LEN"]) for r in dbfread.DBF(sys.argv[1])])' "$dir/temp.dbf")" = "[('sc', 'c', 60), ('number', 'n', 6)]" ]; then
        ok "temp.dbf holds the structure of wc10"
    else
        fail "temp.dbf does not hold the structure of wc10"
    fi
}

expect_no_import_files() {
    local dir=$1 f made=""
    for f in $IMPORT_FILES; do [ -e "$dir/$f" ] && made="$made $f"; done
    if [ -z "$made" ]; then ok "no file of the import made"; else fail "made:$made"; fi
}

# --- data.txt present: no retry prompt, the import runs ------------------
case=present
d=$(new_dir export map)
run_with_input "$d" 'x'
expect_rc 0
expect_tables "$d"
expect_in "$d/out.txt" 'Without sufficient diskspace an error is generated and the routine stops.' "start screen shown"
expect_in "$d/out.txt" 'Any key >' "key prompt shown"
if grep -q 'Retry' "$d/out.txt"; then fail "retry prompt shown although data.txt exists"; fi
# The start screen: a line break before each of the fifteen lines, then the prompt.
expected_screen=$(printf '\n\nThe data are from ISI'"'"'s Web-of-Science in the format "Plain text".\nThe program assumes a file with input and with the name "data.txt".\n\nNote that the default name for the saved file is "savedrecs.txt". \nThis is too long a filename for this program to handle. \nRename it into "data.txt", please.\n\nThe output is the organization of this information in files which allow for \nrelational database management (e.g., MS Access) or separate analysis as \nspreadsheets. These files are in the dBASE-format.\n\nThe program uses a lot of diskspace which is given free thereafter.\nWithout sufficient diskspace an error is generated and the routine stops.\n\nAny key >')
if [ "$(head -c ${#expected_screen} "$d/out.txt")" = "$expected_screen" ]; then ok "start screen byte for byte"; else fail "start screen differs"; fi
if [ -s "$d/err.txt" ]; then fail "unexpected alert: $(cat "$d/err.txt")"; fi
earlier=$d

# --- data.txt missing, answer "n": give-up, nothing of the import made ---
case=missing_n
d=$(new_dir map)
run_with_input "$d" 'xn'
expect_rc 2   # the overlay then finds no cr.dbf: its alert, Abort at end of input
expect_in "$d/out.txt" ' There is no file data.txt' "missing-file text"
expect_in "$d/out.txt" ' Retry? (Y/N) ' "retry prompt"
expect_no_import_files "$d"
expect_in "$d/err.txt" 'File: cr.dbf' "the overlay's alert names cr.dbf"
expect_in "$d/err.txt" 'Abort (end of input)' "end of input at the alert: Abort"

# --- give-up with an earlier run on disk: the import touches nothing -----
for answer in 'xN' 'x'; do
    case="earlier_run_giveup_$( [ "$answer" = x ] && echo eof || echo N)"
    d=$(new_dir)
    cp -p "$earlier"/*.dbf "$earlier"/core.dbt "$earlier"/data2.txt "$d"/
    before=$(cd "$d" && md5sum $IMPORT_FILES)
    run_with_input "$d" "$answer"
    expect_rc 0
    after=$(cd "$d" && md5sum $IMPORT_FILES)
    if [ "$before" = "$after" ]; then ok "files of the earlier import unchanged"; else fail "earlier import files changed"; fi
done

# --- data.txt created while the prompt waits: "y", then "Y" --------------
case=missing_then_created
d=$(new_dir map)
mkfifo "$d/in.fifo"
(cd "$d" && timeout 60 "$BIN" < in.fifo > out.txt 2> err.txt; echo $? > rc.txt) &
runner=$!
exec 3> "$d/in.fifo"
printf 'x' >&3
wait_for() {   # count of " Retry? (Y/N) " to wait for
    local i
    for i in $(seq 1 200); do
        [ "$(count_in "$d/out.txt" ' Retry? (Y/N) ')" -ge "$1" ] && return 0
        sleep 0.05
    done
    return 1
}
if wait_for 1; then ok "prompt shown while data.txt is missing"; else fail "no retry prompt"; fi
printf 'y' >&3   # still missing: asked again
if wait_for 2; then ok "asked again after 'y' while still missing"; else fail "not asked again"; fi
cp "$FIX/export.txt" "$d/data.txt"
printf 'Y' >&3   # the file is there now
exec 3>&-
wait "$runner"
rc=$(cat "$d/rc.txt")
expect_rc 0
expect_tables "$d"
[ "$(count_in "$d/out.txt" ' Retry? (Y/N) ')" -eq 2 ] && ok "prompt shown twice" || fail "prompt count"

# --- closed input at the retry prompt: gives up, no hang -----------------
case=closed_input
d=$(new_dir map)
run_with_input "$d" 'x'
[ "$rc" -ne 124 ] && ok "no hang" || fail "hung at the retry prompt"
expect_rc 2   # no cr.dbf for the overlay: its alert, Abort at end of input
expect_in "$d/err.txt" 'File: cr.dbf' "the overlay's alert names cr.dbf"
expect_in "$d/err.txt" 'Abort (end of input)' "end of input at the alert: Abort"
expect_no_import_files "$d"
[ "$(count_in "$d/out.txt" ' Retry? (Y/N) ')" -eq 1 ] && ok "asked once" || fail "asked more than once"

# --- a directory named data.txt is no export -----------------------------
case=directory_data_txt
d=$(new_dir)
mkdir "$d/data.txt"
run_with_input "$d" 'xn'
expect_in "$d/out.txt" ' There is no file data.txt' "retry dialogue for a directory"
[ -d "$d/data.txt" ] && ok "directory left alone" || fail "directory touched"
expect_no_import_files "$d"

# --- a table file that cannot be replaced --------------------------------
case=cr_is_directory_abort
d=$(new_dir export map)
mkdir "$d/cr.dbf"
run_with_input "$d" 'xA'
expect_rc 2
expect_in "$d/err.txt" 'cr.dbf' "alert names cr.dbf"
for t in data au cs; do [ -f "$d/$t.dbf" ] || fail "$t.dbf not made before the alert"; done

case=cr_is_directory_ignore
d=$(new_dir export map)
mkdir "$d/cr.dbf"
run_yes_i "$d"
[ "$rc" -ne 124 ] && ok "no hang" || fail "hung"
expect_rc 1
expect_in "$d/err.txt" 'cr.dbf' "alert names cr.dbf"
expect_alerts "$d" "$(grep -c '^Error: ' "$d/err.txt")"
[ -f "$d/core.dbf" ] && ok "core.dbf made after the ignored alert" || fail "core.dbf missing"

# --- a full disk (file-size limit): the alert, Abort ends with 2 ---------
big_export() {   # the fixture's records repeated to about 400 KB
    "$PY" - "$FIX/export.txt" "$1/data.txt" <<'EOF'
import sys
src = open(sys.argv[1], "rb").read()
body = src[src.index(b"PT J"):src.rindex(b"EF")]
open(sys.argv[2], "wb").write(src[:src.index(b"PT J")] + body * 300 + b"EF\n")
EOF
}
case=full_disk_abort
d=$(new_dir map)
big_export "$d"
(cd "$d" && ulimit -f 100 && printf 'xA' | timeout 60 "$BIN" > out.txt 2> err.txt)
rc=$?
expect_rc 2
expect_in "$d/err.txt" 'data2.txt' "alert names data2.txt"
size=$(stat -c %s "$d/data2.txt")
[ "$size" -le 102400 ] && ok "data2.txt kept what reached it ($size bytes)" || fail "data2.txt $size bytes"

case=full_disk_ignore
d=$(new_dir map)
big_export "$d"
(cd "$d" && ulimit -f 100 && yes I | timeout 120 "$BIN" > out.txt 2> err.txt)
rc=$?
expect_rc 1   # the run reaches its end, something was not written
expect_in "$d/err.txt" 'data2.txt' "alert names data2.txt"
[ "$(count_in "$d/err.txt" 'File: data2.txt')" -eq 1 ] && ok "one alert for data2.txt" || fail "data2.txt alerted more than once"
expect_alerts "$d" "$(grep -c '^Error: ' "$d/err.txt")"

finish "all driver checks passed"
