#!/usr/bin/env bash
# One alert per cause, without a terminal: a directory standing at the
# structure table's name temp.dbf, a folder that may not be written and a
# full disk each stop many files, and each is told once, naming the first
# file it stopped; the tables made from temp.dbf and the files that the
# folder or the disk stopped later raise nothing of their own. Ignore
# reaches the end (code 1), Abort ends the run (code 2).
# The read-only folder and the full disk are mounts (a read-only bind mount,
# a small tmpfs) in a mount namespace of the run's own, so they work as root
# too, whom folder permissions do not stop; without one those cases skip.
# Args: $1 vantorel binary, $2 source dir, $3 shared data dir (unused).
set -u
source "$(readlink -f "$2")/tests/lib/run.sh" "$@"

# The inputs, kept outside the folders under test (links to them may stand
# in a folder: they are only read).
INPUTS=$(new_dir export map)

# A command that runs its arguments in a new mount namespace, or empty.
MOUNT_NS=""
probe=$(mktemp -d "$ROOT/probe.XXXX")
for ns in "unshare -m" "unshare -Urm"; do
    if $ns sh -c 'mount -t tmpfs -o size=64k tmpfs "$1"' sh "$probe" 2>/dev/null; then
        MOUNT_NS=$ns
        break
    fi
done

# Makes the folder of a case; prints the shell commands that then make it
# what the case needs inside the namespace ("" when none are needed).
prepare() {   # kind, dir
    local kind=$1 dir=$2
    case $kind in
        temp_dbf_directory)
            cp "$INPUTS/data.txt" "$INPUTS/citing.dbf" "$dir/" && mkdir "$dir/temp.dbf" ;;
        read_only_folder)
            cp "$INPUTS/data.txt" "$INPUTS/citing.dbf" "$dir/"
            echo "mount --bind '$dir' '$dir' && mount -o remount,bind,ro '$dir'" ;;
        full_disk_*)
            echo "mount -t tmpfs -o size=${kind#full_disk_}k tmpfs '$dir' &&" \
                 "ln -s '$INPUTS/data.txt' '$INPUTS/citing.dbf' '$dir/'" ;;
    esac
}

# The words of a write stopped for want of room (the index writer says
# no reason).
NO_ROOM='No space left on device$|^Error: Cannot write index file$'
# kind | answers | exit code | the alert's first line (an extended pattern)
CASES="
temp_dbf_directory|I|1|^Error: Cannot create table: not a regular file\$
temp_dbf_directory|A|2|^Error: Cannot create table: not a regular file\$
read_only_folder|I|1|^Error: Cannot create the file: Read-only file system\$
read_only_folder|A|2|^Error: Cannot create the file: Read-only file system\$
full_disk_16|I|1|$NO_ROOM
full_disk_48|I|1|$NO_ROOM
full_disk_96|I|1|$NO_ROOM
full_disk_96|A|2|$NO_ROOM
"
# The file each names, where it does not depend on the file system's
# accounting of space.
first_file() {
    case $1 in
        temp_dbf_directory) echo temp.dbf ;;
        read_only_folder) echo data2.txt ;;
        *) echo "" ;;
    esac
}

while IFS='|' read -r kind answer code first; do
    [ -n "$kind" ] || continue
    case="${kind}_$answer"
    d=$(mktemp -d "$ROOT/run.XXXX")
    setup=$(prepare "$kind" "$d")
    if [ -n "$setup" ] && [ -z "$MOUNT_NS" ]; then
        echo "SKIP [$case]: no mount namespace here (unshare -m and unshare -Urm both refused)"
        continue
    fi
    # Output and alerts go outside the folder, which may not take them.
    run="cd '$d' && yes '$answer' | timeout 60 '$BIN' > '$ROOT/$case.out' 2> '$ROOT/$case.err'"
    if [ -n "$setup" ]; then
        $MOUNT_NS sh -c "$setup && $run"
    else
        sh -c "$run"
    fi
    rc=$?
    cp "$ROOT/$case.err" "$ROOT/err.txt"
    expect_rc "$code"
    expect_alerts "$ROOT" 1
    line=$(grep -A1 '^Error: ' "$ROOT/err.txt" | head -2)
    echo "$line" | head -1 | grep -Eq -- "$first" && ok "the alert says: $(echo "$line" | head -1)" ||
        fail "alert: $line"
    want=$(first_file "$kind")
    if [ -n "$want" ]; then
        [ "$(echo "$line" | sed -n 2p)" = "File: $want" ] && ok "it names $want" || fail "it names: $(echo "$line" | sed -n 2p)"
    fi
done <<< "$CASES"

finish "one alert per cause"
