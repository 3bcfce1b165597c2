#!/usr/bin/env bash
# Address and reprint texts longer than the 254 characters of `cs`, end to
# end without a terminal: each raises the too-long alert naming the field
# and cs.dbf; `yes I` keeps their first 254 characters, the run goes on to
# its end and exits with code 1; Abort at the first ends it with code 2.
# Then the same on a real export whose reprint addresses run that long.
# Args: $1 vantorel binary, $2 source dir, $3 shared data dir.
set -u
source "$(readlink -f "$2")/tests/lib/run.sh" "$@"
SHARED=${3:-}

ALERT='Error: Value too long for field CS
File: cs.dbf'

# "nr|csnr|cs" of each row of cs.dbf.
cs_rows() {
    "$PY" -c '
import dbfread, sys
for r in dbfread.DBF(sys.argv[1], encoding="latin-1"):
    print("%s|%s|%s" % (r["NR"], r["CSNR"], r["CS"]))' "$1/cs.dbf"
}

expect_only_cs_alerts() {   # dir
    local other
    other=$(grep -A1 '^Error: ' "$1/err.txt" | grep -v -e '^--$' -e '^Error: Value too long for field CS$' -e '^File: cs.dbf$')
    [ -z "$other" ] && ok "every alert names the field CS of cs.dbf" || fail "other alert lines: $other"
}

# One record: an address with a list and over 300 characters after it, and
# a reprint address as long once its author is taken off. Commas
# all along keep each country short after the cut.
long_address="$(for i in $(seq 10 49); do printf 'Lab %s, ' "$i"; done)Oslo, Norway."
long_reprint="$(for i in $(seq 10 49); do printf 'Room %s, ' "$i"; done)Oslo"
small_export() {
    printf 'FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nAU Smith, J\n   Jones, K\nAF Smith, John\n   Jones, Karen\nTI A title\nSO A SOURCE\n' > "$1/data.txt"
    printf 'C1 [Smith, John; Jones, Karen] %s\n' "$long_address" >> "$1/data.txt"
    printf 'RP Smith, J (reprint author), %s\n' "$long_reprint" >> "$1/data.txt"
    printf 'CR Brown A, 1998, SCIENTOMETRICS, V41, P53\nNR 1\nTC 0\nPY 2000\nER\n\nEF\n' >> "$1/data.txt"
}

case=small_ignore
d=$(new_dir map)
small_export "$d"
run_yes_i "$d"
expect_rc 1
expect_alerts "$d" 2
expect_only_cs_alerts "$d"
want="n1|1|${long_address:0:254}
n1|999|${long_reprint:0:254}"
got=$(cs_rows "$d")
[ "$got" = "$want" ] && ok "both rows keep their first 254 characters" || fail "cs rows: $got"
[ "$("$PY" -c 'import dbfread,sys; print(len(list(dbfread.DBF(sys.argv[1]))))' "$d/csau.dbf")" = 2 ] &&
    ok "the list was linked before the alert" || fail "csau rows missing"
[ -s "$d/Rao.txt" ] && [ -s "$d/batch.txt" ] && ok "the run went on to its end" || fail "Rao.txt or batch.txt missing"

case=small_abort
d=$(new_dir map)
small_export "$d"
run_with_input "$d" 'xA'
expect_rc 2
expect_alerts "$d" 1
[ "$(grep -A1 '^Error: ' "$d/err.txt")" = "$ALERT" ] && ok "the alert names CS and cs.dbf" ||
    fail "alert: $(grep -A1 '^Error: ' "$d/err.txt")"
[ ! -e "$d/Rao.txt" ] && ok "nothing after the Abort" || fail "Rao.txt written after the Abort"

# A real export: eight reprint addresses of clarivate-2026-videocoding-500
# are longer than 254 characters once cleaned (tests/py/
# test_real_export_addresses.py counts them from the export itself).
case=real_export
export="$SHARED/wos/clarivate-2026-videocoding-500.txt"
if [ -f "$export" ] && [ -f "$SHARED/basemap/citing.dbf" ]; then
    d=$(new_dir)
    cp "$export" "$d/data.txt"
    cp "$SHARED/basemap/citing.dbf" "$d/citing.dbf"
    (cd "$d" && yes I | timeout 300 "$BIN" > out.txt 2> err.txt)
    rc=$?
    expect_rc 1
    expect_alerts "$d" 8
    expect_only_cs_alerts "$d"
    reprint=$(cs_rows "$d" | grep '^n14|999|')
    [ "${#reprint}" -eq $((8 + 254)) ] && [[ $reprint == *"Zhou, SB (corresponding author), Chongqing Univ, Sch" ]] &&
        ok "record n14's reprint address cut to 254 characters" || fail "n14 reprint: $reprint"
    [ -s "$d/Rao.txt" ] && ok "the run went on to its end" || fail "no Rao.txt"
else
    echo "skip [real_export]: $export or the base map is not there"
fi

finish "too-long addresses: all checks passed"
