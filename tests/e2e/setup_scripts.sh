#!/usr/bin/env bash
# The two set-up commands on a machine that lacks every package: each asks
# apt-get for what it needs, from the one list in scripts/packages.sh, before
# it builds. apt-get, dpkg-query and cmake are stand-ins here that record
# their calls; the stand-in cmake fails, so nothing is built or run.
# Args: $1 vantorel binary (unused), $2 source dir, $3 shared data dir (unused).
set -u
SRC=$(readlink -f "$2")
source "$SRC/tests/lib/checks.sh"
ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT

stubs="$ROOT/bin"
mkdir "$stubs"
cat > "$stubs/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat > "$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >> "$CALLS"
STUB
cat > "$stubs/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >> "$CALLS"
exit 3
STUB
cat > "$stubs/id" <<'STUB'
#!/bin/sh
echo 0
STUB
chmod +x "$stubs"/*

source "$SRC/scripts/packages.sh"
build="install -y --no-install-recommends ${build_packages[*]}"
all="install -y --no-install-recommends ${build_packages[*]} ${test_packages[*]}"

for entry in "build-and-run-example|$build" "install-build-test|$all"; do
    script=${entry%%|*} want=${entry#*|}
    export CALLS="$ROOT/$script.calls"
    : > "$CALLS"
    PATH="$stubs:$PATH" bash "$SRC/$script" > "$ROOT/$script.out" 2>&1
    first=$(sed -n 1p "$CALLS")
    [ "$first" = "$want" ] && ok "$script installs first: $want" ||
        fail "$script: first call '$first', expected '$want'"
    grep -q '^cmake ' "$CALLS" && ok "$script builds after the install" || fail "$script did not reach the build"
done
finish "both set-up commands install before they build"
