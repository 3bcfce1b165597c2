#!/usr/bin/env bash
# The whole program without a terminal on input it cannot use as it should:
# files of other formats as data.txt, an endless stream of answers while
# data.txt is missing, a folder that cannot be written, output names that
# are FIFOs, closed standard descriptors and too little memory. Each case
# checks the exit code, the alerts on standard error and the files left.
# Args: $1 vantorel binary, $2 source dir, $3 shared data dir (unused).
set -u
source "$(readlink -f "$2")/tests/lib/run.sh" "$@"

NOT_AN_EXPORT='Error: This is not a Web of Science export saved as "Plain text" (no record starts with "PT ")
File: data.txt'
RUN_FILES="data2.txt data.dbf au.dbf af.dbf em.dbf cs.dbf cr.dbf core.dbf core.dbt csau.dbf cr1.dbf overlay.dbf citing.txt Rao.txt"

# The record count in a table's header.
records() { "$PY" -c 'import struct,sys; print(struct.unpack("<I", open(sys.argv[1],"rb").read()[4:8])[0])' "$1"; }

expect_files() {   # dir, names...
    local dir=$1 f missing=""
    shift
    for f in "$@"; do [ -f "$dir/$f" ] || missing="$missing $f"; done
    [ -z "$missing" ] && ok "files left: $*" || fail "missing:$missing"
}

# --- files of other formats as data.txt: one alert, Ignore goes on ------
# Each writer makes data.txt of one kind in the folder given.
not_an_export() {
    local kind=$1 dir=$2
    case $kind in
        empty) : > "$dir/data.txt" ;;
        tab_delimited) printf '\xEF\xBB\xBFPT\tAU\tTI\tSO\tPY\r\nJ\tSmith, A\tA title\tSCIENTOMETRICS\t2010\r\n' > "$dir/data.txt" ;;
        ris) printf 'TY  - JOUR\r\nAU  - Smith, A\r\nTI  - A title\r\nT2  - SCIENTOMETRICS\r\nPY  - 2010\r\nER  - \r\n' > "$dir/data.txt" ;;
        bibtex) printf '@article{ WOS:000000000000001,\nAuthor = {Smith, A},\nTitle = {A title},\nJournal = {SCIENTOMETRICS},\nYear = {2010},\n}\n' > "$dir/data.txt" ;;
        cr_only) tr '\n' '\r' < "$FIX/export.txt" > "$dir/data.txt" ;;
        utf16) "$PY" -c 'import sys; d=open(sys.argv[1],"rb").read().decode("utf-8-sig"); open(sys.argv[2],"wb").write(d.encode("utf-16"))' "$FIX/export.txt" "$dir/data.txt" ;;
        binary) "$PY" -c 'import random,sys; open(sys.argv[1],"wb").write(bytes(random.Random(7).getrandbits(8) for _ in range(20000)))' "$dir/data.txt" ;;
    esac
}

for kind in empty tab_delimited ris bibtex cr_only utf16 binary; do
    case="not_an_export_$kind"
    d=$(new_dir map)
    not_an_export "$kind" "$d"
    grep -q '^PT ' "$d/data.txt" && fail "the $kind file holds a record line"
    run_yes_i "$d"
    expect_rc 1
    expect_alerts "$d" 1
    [ "$(grep -A1 '^Error: ' "$d/err.txt")" = "$NOT_AN_EXPORT" ] && ok "the alert names data.txt as no Plain text export" ||
        fail "alert: $(grep -A1 '^Error: ' "$d/err.txt")"
    expect_files "$d" $RUN_FILES
done

# Over the files of a finished run: Abort at the alert leaves every one as it
# was (bytes and times), since the check comes before anything is written;
# Ignore makes the run's files anew from the wrong file, none more, none less.
finished_run() {
    local d
    d=$(new_dir)
    cp "$SRC/examples/data.txt" "$SRC/examples/citing.dbf" "$d/"
    (cd "$d" && printf 'xx' | timeout 60 "$BIN" > /dev/null 2>&1) || fail "the example run failed"
    not_an_export tab_delimited "$d"
    echo "$d"
}
# Names, sizes, times to the nanosecond and contents of every file.
snapshot() { (cd "$1" && for f in *; do stat -c '%n %s %y' "$f"; sha256sum "$f"; done); }

case=not_an_export_abort_over_a_finished_run
d=$(finished_run)
before=$(snapshot "$d")
(cd "$d" && printf 'xA' | timeout 60 "$BIN" > "$ROOT/abort.out" 2> "$ROOT/abort.err")
rc=$?
expect_rc 2
[ "$(grep -c '^Error: ' "$ROOT/abort.err")" = 1 ] && ok "one alert" || fail "alerts: $(grep '^Error: ' "$ROOT/abort.err")"
[ "$(grep -A1 '^Error: ' "$ROOT/abort.err")" = "$NOT_AN_EXPORT" ] && ok "the alert names data.txt as no Plain text export" ||
    fail "alert: $(grep -A1 '^Error: ' "$ROOT/abort.err")"
[ "$(snapshot "$d")" = "$before" ] && ok "every file as it was, none added" ||
    fail "files changed: $(diff <(echo "$before") <(snapshot "$d") | grep '^[<>]' | head -6 | tr '\n' ' ')"

case=not_an_export_ignore_over_a_finished_run
d=$(finished_run)
names=$(ls "$d")
(cd "$d" && yes I | timeout 60 "$BIN" > "$ROOT/ignore.out" 2> "$ROOT/ignore.err")
rc=$?
expect_rc 1
[ "$(grep -c '^Error: ' "$ROOT/ignore.err")" = 1 ] && ok "one alert" || fail "alerts: $(grep '^Error: ' "$ROOT/ignore.err")"
[ "$(ls "$d")" = "$names" ] && ok "the run's files, none more, none less" ||
    fail "files: $(diff <(echo "$names") <(ls "$d") | grep '^[<>]' | tr '\n' ' ')"
cmp -s "$d/data2.txt" <("$PY" -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1],"rb").read()[3:].replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))' "$d/data.txt") &&
    ok "data2.txt made from the wrong file" || fail "data2.txt is not the wrong file's"
[ "$(records "$d/data.dbf")" = 2 ] && [ "$(records "$d/cr.dbf")" = 0 ] &&
    ok "the tables made anew: its two lines, no reference" ||
    fail "data, cr rows: $(records "$d/data.dbf") $(records "$d/cr.dbf")"

# --- endless answers while data.txt is missing --------------------------
# `yes I`: the retry prompt reads a byte other than "Y" and gives up; the
# overlay's alerts (no cr.dbf) are ignored and the run ends.
case=yes_I_without_data_txt
d=$(new_dir map)
run_yes_i "$d"
[ "$rc" -ne 124 ] && ok "ends" || fail "did not end"
expect_rc 1
[ "$(count_in "$d/out.txt" ' Retry? (Y/N) ')" -eq 1 ] && ok "asked once" || fail "asked $(count_in "$d/out.txt" ' Retry? (Y/N) ') times"
[ "$(stat -c %s "$d/out.txt")" -lt 10000 ] && ok "no endless output" || fail "output of $(stat -c %s "$d/out.txt") bytes"
expect_alerts "$d" "$(grep -c '^Error: ' "$d/err.txt")"
expect_in "$d/err.txt" 'File: cr.dbf' "the alert names cr.dbf"
[ -e "$d/data2.txt" ] && fail "the import ran" || ok "the import did not run"

# An endless stream of "Y" (no line feeds, which would mean "N"): every
# answer retries, but only a hundred times, a tenth of a second apart; then
# the prompt counts as "N" and the run gives up as after an "N": the
# overlay's alert (no cr.dbf) finds no answer: Abort.
case=endless_Y_without_data_txt
d=$(new_dir map)
(cd "$d" && yes Y | tr -d '\n' | timeout 60 "$BIN" > out.txt 2> err.txt)
rc=$?
[ "$rc" -ne 124 ] && ok "ends" || fail "did not end"
expect_rc 2
[ "$(count_in "$d/out.txt" ' Retry? (Y/N) ')" -eq 100 ] && ok "asked 100 times" ||
    fail "asked $(count_in "$d/out.txt" ' Retry? (Y/N) ') times"
[ "$(stat -c %s "$d/out.txt")" -lt 10000 ] && ok "no endless output" || fail "output of $(stat -c %s "$d/out.txt") bytes"
expect_alerts "$d" 1
expect_in "$d/err.txt" 'File: cr.dbf' "the give-up path: the overlay's alert names cr.dbf"
[ -e "$d/data2.txt" ] && fail "the import ran" || ok "the import did not run"

# `yes`: the key wait takes "y", the retry prompt the line feed (give-up);
# the overlay's alert never gets an answer from "y" and line feeds, and
# gives up on the input as at its end: Abort.
case=yes_without_data_txt
d=$(new_dir map)
(cd "$d" && yes | timeout 60 "$BIN" > out.txt 2> err.txt)
rc=$?
[ "$rc" -ne 124 ] && ok "ends" || fail "did not end"
expect_rc 2
[ "$(count_in "$d/out.txt" ' Retry? (Y/N) ')" -eq 1 ] && ok "asked once" || fail "asked $(count_in "$d/out.txt" ' Retry? (Y/N) ') times"
expect_alerts "$d" 1
expect_in "$d/err.txt" 'Abort (no answer in the input)' "the alert gives up on the input"

# --- a folder that cannot be written ------------------------------------
case=unwritable_folder
d=$(new_dir export map)
locked=""
if [ "$(id -u)" -eq 0 ]; then
    chattr +i "$d" 2>/dev/null && locked=chattr
else
    chmod a-w "$d" && locked=chmod
fi
if [ -z "$locked" ] || touch "$d/probe" 2>/dev/null; then
    echo "SKIP [$case]: cannot make a folder unwritable here"
else
    (cd "$d" && yes I | timeout 60 "$BIN" > "$ROOT/unwritable.out" 2> "$ROOT/unwritable.err")
    rc=$?
    [ "$locked" = chattr ] && chattr -i "$d" || chmod u+w "$d"
    mv "$ROOT/unwritable.out" "$d/out.txt"
    mv "$ROOT/unwritable.err" "$d/err.txt"
    expect_rc 1   # nothing could be written: never 0
    # One alert for the folder, naming the first file it stopped.
    expect_alerts "$d" 1
    expect_in "$d/err.txt" 'File: data2.txt' "the alert names data2.txt"
    [ "$(ls "$d")" = "$(printf 'citing.dbf\ndata.txt\nerr.txt\nout.txt')" ] && ok "nothing written" || fail "files: $(ls "$d" | tr '\n' ' ')"
fi

# --- output names that are FIFOs: the alert naming them, never a hang ----
for name in Rao.txt citing.txt; do
    case="fifo_$name"
    d=$(new_dir export map)
    mkfifo "$d/$name"
    run_yes_i "$d"
    [ "$rc" -ne 124 ] && ok "no hang" || fail "hung on the FIFO"
    expect_rc 1
    first=$(grep -A1 '^Error: ' "$d/err.txt" | sed -n 2p)
    [ "$first" = "File: $name" ] && ok "the first alert names $name" || fail "first alert names '$first'"
    [ "$(grep '^File: ' "$d/err.txt" | sort -u)" = "File: $name" ] && ok "no alert about another file" ||
        fail "alerts about: $(grep '^File: ' "$d/err.txt" | sort -u | tr '\n' ' ')"
    expect_alerts "$d" "$(grep -c '^Error: ' "$d/err.txt")"
    [ -p "$d/$name" ] && ok "the FIFO is left alone" || fail "the FIFO was replaced"
done

# data2.txt and temp.txt are the import's own files, erased and made anew on
# every run: a FIFO of either name goes like any earlier file.
for name in data2.txt temp.txt; do
    case="fifo_$name"
    d=$(new_dir export map)
    mkfifo "$d/$name"
    run_with_input "$d" 'x'
    expect_rc 0
    expect_alerts "$d" 0
    [ -f "$d/$name" ] && ok "$name made anew" || fail "$name is not a file"
done

# --- closed standard descriptors -----------------------------------------
# They are opened on /dev/null before any table: no table gets screen or
# alert text, and no answer is read from a table.
no_text_in_tables() {
    local dir=$1 f bad=""
    for f in "$dir"/*.dbf "$dir"/*.dbt; do
        grep -qaF -e 'Any key' -e 'Press any key' -e 'Abort, Ignore' -e 'Rao-Stirling' "$f" && bad="$bad $(basename "$f")"
    done
    [ -z "$bad" ] && ok "no screen or alert text in a table" || fail "text in:$bad"
}
valid_tables() {
    local dir=$1
    if "$PY" - "$dir" <<'EOF'
import os, struct, sys
d = sys.argv[1]
for name in sorted(os.listdir(d)):
    if not name.endswith(".dbf"):
        continue
    b = open(os.path.join(d, name), "rb").read()
    count, hl, rl = struct.unpack("<IHH", b[4:12])
    if len(b) not in (hl + count * rl, hl + count * rl + 1):
        sys.exit(f"{name}: {len(b)} bytes for {count} records of {rl}")
EOF
    then ok "every table's size matches its header"; else fail "a table does not match its header"; fi
}

case=stdin_closed
d=$(new_dir export map)
(cd "$d" && timeout 60 "$BIN" > out.txt 2> err.txt <&-)
rc=$?
expect_rc 0   # every key wait reads the end of input and goes on
expect_alerts "$d" 0
expect_in "$d/out.txt" ' Press any key ... > ' "final screen reached"
no_text_in_tables "$d"
valid_tables "$d"

case=stdin_closed_alert
d=$(new_dir map)
not_an_export ris "$d"
(cd "$d" && timeout 60 "$BIN" > out.txt 2> err.txt <&-)
rc=$?
expect_rc 2
expect_in "$d/err.txt" 'Abort (end of input)' "the alert reads the end of input, not a file"
no_text_in_tables "$d"
valid_tables "$d"

case=stdout_closed
d=$(new_dir export map)
(cd "$d" && printf 'x' | timeout 60 "$BIN" 2> err.txt >&-)
rc=$?
expect_rc 0
expect_alerts "$d" 0
no_text_in_tables "$d"
valid_tables "$d"

case=stderr_closed_alert_ignored
d=$(new_dir map)
not_an_export ris "$d"
(cd "$d" && printf 'xI' | timeout 60 "$BIN" > out.txt 2>&-)
rc=$?
expect_rc 1   # the alert was answered, unseen
no_text_in_tables "$d"
valid_tables "$d"

case=all_closed_alert
d=$(new_dir map)
not_an_export ris "$d"
(cd "$d" && timeout 60 "$BIN" <&- >&- 2>&-)
rc=$?
expect_rc 2   # the alert reads the end of input: Abort
no_text_in_tables "$d"
valid_tables "$d"

# --- author lists beyond what the tables hold -----------------------------
# A record of 10,000 author lines: position 10000 does not fit the four
# digits of `aunr`, one alert naming au.dbf; Ignore leaves that position blank
# and goes on. Lists of hundreds of names on one line and empty lists ";;"
# raise nothing.
long_lists() {   # dir
    "$PY" - "$1/data.txt" <<'EOF'
import sys
names = "".join(f"Name{k}, A; " for k in range(400))
out = ["FN Clarivate Analytics Web of Science", "VR 1.0", "PT J", "AU a1"]
out += [f"   a{k}" for k in range(2, 10001)]
out += ["AF " + names, "   ;;", "EM ;;", "TI after the list", "SO SCIENTOMETRICS", "ER", "",
        "PT J", "AU ;;", "   ", "AF " + names, "SO SCIENTOMETRICS", "ER", "", "EF"]
open(sys.argv[1], "w").write("\n".join(out) + "\n")
EOF
}
case=ten_thousand_author_lines
d=$(new_dir map)
long_lists "$d"
run_yes_i "$d"
[ "$rc" -ne 124 ] && ok "no hang" || fail "hung"
expect_rc 1
expect_alerts "$d" 1
[ "$(grep -A1 '^Error: ' "$d/err.txt")" = "$(printf 'Error: Numeric value too wide for field AUNR\nFile: au.dbf')" ] &&
    ok "the alert names AUNR and au.dbf" || fail "alert: $(grep -A1 '^Error: ' "$d/err.txt")"
[ "$(records "$d/au.dbf")" = 10002 ] && [ "$(records "$d/af.dbf")" = 3 ] && [ "$(records "$d/em.dbf")" = 1 ] &&
    ok "one row per list line" || fail "au, af, em rows: $(records "$d/au.dbf") $(records "$d/af.dbf") $(records "$d/em.dbf")"
expect_files "$d" $RUN_FILES batch.txt

case=ten_thousand_author_lines_abort
d=$(new_dir map)
long_lists "$d"
run_with_input "$d" 'xA'
expect_rc 2
expect_alerts "$d" 1
expect_in "$d/err.txt" "File: au.dbf" "the alert before the Abort names au.dbf"

# --- too little memory: the message and code 2, tables closed ------------
# A give-up over an earlier cr.dbf of many distinct journals: the cleaning
# holds their names in memory. The address-space limit is found first as the
# least that runs a give-up over a small cr.dbf, then a few megabytes are
# added: far less than the large cr.dbf needs.
make_cr() {   # dir, rows
    "$PY" - "$1/cr.dbf" "$2" <<'EOF'
import struct, sys
path, n = sys.argv[1], int(sys.argv[2])
fields = [("NR", 8), ("CR", 90), ("JOURNALCR", 40), ("DOI", 90)]
rl = 1 + sum(w for _, w in fields)
hl = 32 + 32 * len(fields) + 1
out = bytearray(struct.pack("<BBBBIHH20x", 3, 126, 1, 1, n, hl, rl))
for name, w in fields:
    out += struct.pack("<11sc4xBB14x", name.encode(), b"C", w, 0)
out += b"\r"
with open(path, "wb") as f:
    f.write(out)
    for i in range(n):
        f.write(b" " + b"n1      " + b" " * 90 + (b"JOURNAL %08d" % i).ljust(40) + b" " * 90)
EOF
}
case=out_of_memory
if [ -n "${ASAN_OPTIONS:-}" ] || ldd "$BIN" | grep -q 'libasan'; then
    echo "SKIP [$case]: an address-sanitized program reserves more address space than any limit allows"
else
    small=$(new_dir map)
    make_cr "$small" 10
    runs_in() {   # KiB of address space; below what the program needs to start, it dies
        (cd "$small" && ulimit -v "$1" && printf 'xN' | timeout 60 "$BIN" > out.txt 2> err.txt) 2>/dev/null
    }
    lo=1024 hi=262144
    if ! runs_in "$hi"; then
        fail "a give-up over a small cr.dbf does not run in $hi KiB"
    else
        while [ $((hi - lo)) -gt 256 ]; do
            mid=$(((lo + hi) / 2))
            if runs_in "$mid"; then hi=$mid; else lo=$mid; fi
        done
        d=$(new_dir map)
        make_cr "$d" 400000   # about 40 bytes of name per row to hold: 16 MB
        size=$(stat -c %s "$d/cr.dbf")
        (cd "$d" && ulimit -v $((hi + 4096)) && printf 'xN' | timeout 60 "$BIN" > out.txt 2> err.txt)
        rc=$?
        expect_rc 2
        expect_in "$d/err.txt" 'vantorel: out of memory; the run was stopped and its tables closed as far as possible.' "the message on stderr"
        [ "$(stat -c %s "$d/cr.dbf")" = "$size" ] && [ "$(records "$d/cr.dbf")" = 400000 ] &&
            ok "cr.dbf closed whole" || fail "cr.dbf changed"
        valid_tables "$d"
    fi
fi

finish "all bad-input checks passed"
