# Check bookkeeping for test scripts: `ok` and `fail` print one line each,
# tagged with the script's current $case where it sets one; `finish MESSAGE`
# exits 1 after any failure and prints MESSAGE otherwise.
#
#   source "$2/tests/lib/checks.sh"
#   [ -f "$d/cr.dbf" ] && ok "cr.dbf made" || fail "no cr.dbf"
#   finish "all checks passed"

failures=0
case=""

ok() { echo "ok   ${case:+[$case]: }$*"; }

fail() {
    echo "FAIL ${case:+[$case]: }$*"
    failures=$((failures + 1))
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "$1"
}
