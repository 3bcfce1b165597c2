"""Faults of the overlay's inputs and outputs, end to end without a terminal:
a base map that is missing, not a dBASE table, damaged or without a field
the overlay reads; an import given up without an earlier cr.dbf, or with one
an interrupted run left; an output name that is a FIFO or a directory; a
file-size limit under the map files. Each fault gives exactly one alert, in
its words, naming the file; after Ignore the run ends with the files it
could make, after Abort with code 2. Answers come from a pipe, and a timeout
guards against a hang.
Args: vantorel binary, source dir, shared data dir (unused).
"""
import os
import resource
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from overlay_e2e import (EXIT_AFTER_IGNORE, HEADER, NO_DIVERSITY, NOT_DBASE, alerts,  # noqa: E402
                         check, field_names, finish, fresh_dir, read, rows, run, skip_without_dbfread)

skip_without_dbfread()

CR_LAYOUT = [("NR", "C", 8, 0), ("CR", "C", 90, 0), ("JOURNALCR", "C", 40, 0), ("DOI", "C", 90, 0)]
GIVE_UP = "The import was given up and no earlier run left a cr.dbf: there are no cited journals to count"


def expect_alerts(name, r, want):
    """want: [(text, file, exact)]; exact False: the text begins so."""
    got = alerts(r.stderr)
    check(len(got) == len(want), f"{name}: {len(want)} alert(s), got {len(got)}: {got}")
    for (text, file), (wtext, wfile, exact) in zip(got, want):
        same = text == wtext if exact else text.startswith(wtext) and len(text) > len(wtext)
        check(file == wfile and same, f"{name}: alert {text!r} naming {file!r}")


def expect_code(name, r, code):
    check(r.returncode == code, f"{name}: exit code {code} (got {r.returncode})")


def exists(work, name):
    return os.path.lexists(os.path.join(work, name))


def run_guarded(name, binary, work, keys, **kw):
    """The run, or None (a failure) when it hangs."""
    try:
        return run(binary, work, keys, timeout=60, **kw)
    except subprocess.TimeoutExpired:
        check(False, f"{name}: the run ended (it hung)")
        return None


def main(argv):
    binary, source = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    sys.path.insert(0, os.path.join(source, "tests", "fixtures"))
    import make_example_basemap as mk

    examples = os.path.join(source, "examples")
    data, basemap = os.path.join(examples, "data.txt"), os.path.join(examples, "citing.dbf")
    base_fields = [f[0] for f in mk.LAYOUT]
    journals = len(mk.EXAMPLE_JOURNALS)
    root = tempfile.mkdtemp(prefix="vantorel-faults-")
    try:
        # A run without a fault: the files every other case is measured by,
        # and the cr.dbf that the give-ups find from an earlier run.
        ref = fresh_dir(root, data, basemap)
        r = run(binary, ref, b"xx")
        check(r.returncode == 0 and alerts(r.stderr) == [], "a run without a fault: code 0, no alert")
        earlier_cr = os.path.join(ref, "cr.dbf")

        # --- the base map ---------------------------------------------------
        def csv(p):
            with open(p, "wb") as f:
                f.write(b"ID,CITEDJ,TITLE,X,Y\n1,SCIENTOMETRICS,SCIENTOMETRICS,0.0227,-0.7635\n")

        def damaged(p):
            shutil.copy(basemap, p)
            with open(p, "r+b") as f:
                f.seek(8)
                f.write(b"\xff\xff")   # header length beyond the file

        def no_weight(p):
            mk.write_dbf(p, [f for f in mk.LAYOUT if f[0] != "WEIGHT"], mk.example_rows())

        base_cases = [
            ("missing citing.dbf", None, ("The base map citing.dbf is missing", "citing.dbf", True)),
            ("a CSV file saved as citing.dbf", csv, (NOT_DBASE, "citing.dbf", False)),
            ("a damaged header", damaged, (NOT_DBASE, "citing.dbf", False)),
            ("no WEIGHT field", no_weight, ("The base map citing.dbf has no field WEIGHT", "citing.dbf", True)),
        ]
        for name, make, alert in base_cases:
            work = fresh_dir(root, data)
            if make:
                make(os.path.join(work, "citing.dbf"))
            given = read(work, "citing.dbf") if make else None
            r = run_guarded(name, binary, work, b"xIx")
            if r is None:
                continue
            expect_alerts(name, r, [alert])
            expect_code(name, r, EXIT_AFTER_IGNORE)
            check(read(work, "citing.txt") == HEADER, f"{name}: the map file holds the header alone")
            check(rows(work, "overlay.dbf") == [] and field_names(work, "overlay.dbf") == base_fields,
                  f"{name}: overlay.dbf empty, with the fields the overlay reads")
            check(read(work, "Rao.txt") == NO_DIVERSITY, f"{name}: diversity 0.0000")
            check(rows(work, "cr1.dbf") == rows(ref, "cr1.dbf"), f"{name}: cr1 as in a run without a fault")
            check((read(work, "citing.dbf") if make else None) == given, f"{name}: the user's file untouched")

            work = fresh_dir(root, data)
            if make:
                make(os.path.join(work, "citing.dbf"))
            r = run_guarded(name, binary, work, b"xA")
            if r is None:
                continue
            expect_alerts(name + ", Abort", r, [alert])
            expect_code(name + ", Abort", r, 2)
            left = [f for f in ("cr1.dbf", "overlay.dbf", "citing.txt", "Rao.txt") if exists(work, f)]
            check(left == [] and exists(work, "cr.dbf"),
                  f"{name}, Abort: the import's files, none of the overlay (left: {left})")

        # --- an import given up at the retry prompt -------------------------
        name = "give-up without cr.dbf"
        work = fresh_dir(root, basemap)
        r = run_guarded(name, binary, work, b"xnIx")
        if r is not None:
            expect_alerts(name, r, [(GIVE_UP, "cr.dbf", True)])
            expect_code(name, r, EXIT_AFTER_IGNORE)
            check(not exists(work, "cr.dbf"), f"{name}: no cr.dbf made")
            check(rows(work, "cr1.dbf") == [] and field_names(work, "cr1.dbf") == [f[0] for f in CR_LAYOUT],
                  f"{name}: cr1.dbf empty, with the fields of cr")
            overlay = rows(work, "overlay.dbf")
            check(len(overlay) == journals and all(o["NPUBL"] == 0 and o["CITEDJ"] == "" for o in overlay),
                  f"{name}: every base-map journal not cited")
            check(read(work, "citing.txt").count(b"\n") == journals, f"{name}: a map line per journal")
            check(read(work, "Rao.txt") == NO_DIVERSITY, f"{name}: diversity 0.0000")

        name = "give-up without cr.dbf, Abort"
        work = fresh_dir(root, basemap)
        r = run_guarded(name, binary, work, b"xnA")
        if r is not None:
            expect_alerts(name, r, [(GIVE_UP, "cr.dbf", True)])
            expect_code(name, r, 2)
            check(not exists(work, "cr1.dbf") and not exists(work, "Rao.txt"), f"{name}: nothing written")

        name = "give-up in an empty folder"
        work = fresh_dir(root)
        r = run_guarded(name, binary, work, b"xnIIx")
        if r is not None:
            expect_alerts(name, r, [("The base map citing.dbf is missing", "citing.dbf", True),
                                    (GIVE_UP, "cr.dbf", True)])
            expect_code(name, r, EXIT_AFTER_IGNORE)
            check(read(work, "citing.txt") == HEADER and read(work, "Rao.txt") == NO_DIVERSITY,
                  f"{name}: the header alone, diversity 0.0000")
            check(sorted(os.listdir(work)) == ["Rao.txt", "citedj.idx", "citing.txt", "cr1.dbf", "jcr.idx",
                                               "overlay.dbf", "temp.txt"], f"{name}: files {os.listdir(work)}")

        name = "give-up after an interrupted run"
        work = fresh_dir(root, earlier_cr, basemap)
        with open(os.path.join(work, "cr.dbf"), "r+b") as f:
            f.seek(4)
            f.write(b"\0\0\0\0")   # the count of a run killed before it wrote its header
        r = run_guarded(name, binary, work, b"xnIx")
        if r is not None:
            expect_alerts(name, r, [("", "cr.dbf", False)])
            expect_code(name, r, EXIT_AFTER_IGNORE)

        # --- output names that are no regular file --------------------------
        # On a give-up with an earlier cr.dbf: only the overlay writes.
        ref_rao, ref_map = read(ref, "Rao.txt"), read(ref, "citing.txt")
        not_cited_map = b"\n".join([HEADER] + [b"x"] * journals)   # only its line count is compared
        outputs = [
            ("citing.txt", "fifo", ref_rao, None),
            ("citing.txt", "dir", ref_rao, None),
            ("temp.txt", "fifo", ref_rao, b""),
            ("Rao.txt", "fifo", None, ref_map),
            ("cr1.dbf", "fifo", NO_DIVERSITY, not_cited_map),
            ("overlay.dbf", "fifo", NO_DIVERSITY, HEADER),
        ]
        for out, kind, rao, map_file in outputs:
            name = f"{out} is a {kind}"
            work = fresh_dir(root, earlier_cr, basemap)
            path = os.path.join(work, out)
            os.mkfifo(path) if kind == "fifo" else os.mkdir(path)
            r = run_guarded(name, binary, work, b"xnIx")
            if r is None:
                continue
            expect_alerts(name, r, [("Cannot create", out, False)])
            expect_code(name, r, EXIT_AFTER_IGNORE)
            mode = os.lstat(path).st_mode
            check(stat.S_ISDIR(mode) if kind == "dir" else stat.S_ISFIFO(mode), f"{name}: left as it was")
            if rao is not None:
                check(read(work, "Rao.txt") == rao, f"{name}: Rao.txt")
            else:
                check(b" Rao-Stirling diversity is: " in r.stdout, f"{name}: the diversity on the screen")
            if map_file is not None:
                got = read(work, "citing.txt")
                same = got.count(b"\n") == journals if map_file is not_cited_map else got == map_file
                check(same, f"{name}: citing.txt {got[:60]!r}")

        # --- a file-size limit under the map files ---------------------------
        # Titles of double quotes are doubled in the map lines, so the map
        # outgrows overlay.dbf; the limit lies between the two. citing.txt is
        # a copy of temp.txt less a byte, so temp.txt always meets it first.
        name = "file-size limit under temp.txt"
        work = fresh_dir(root)
        mk.write_dbf(os.path.join(work, "cr.dbf"), CR_LAYOUT,
                     [{"NR": "n1", "JOURNALCR": "J0001"}, {"NR": "n1", "JOURNALCR": "J0001"},
                      {"NR": "n2", "JOURNALCR": "J0002"}, {"NR": "n2", "JOURNALCR": "J0002"}], eof_byte=False)
        quoted = [mk.journal_row(i, f"J{i:04d}", '"' * 100, (i % 20) / 10 - 1, (i // 20) / 20 - 0.7, 1)
                  for i in range(1, 301)]
        mk.write_dbf(os.path.join(work, "citing.dbf"), mk.LAYOUT, quoted)
        overlay_size = os.path.getsize(os.path.join(work, "citing.dbf"))
        limit = overlay_size + 4096

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

        r = run_guarded(name, binary, work, b"xnIx", preexec_fn=small_files)
        if r is not None:
            expect_alerts(name, r, [("", "temp.txt", False)])
            expect_code(name, r, EXIT_AFTER_IGNORE)
            temp = read(work, "temp.txt")
            check(len(temp) == limit, f"{name}: temp.txt holds what fitted ({len(temp)} bytes)")
            check(read(work, "citing.txt") == temp[1:].rstrip(b" "), f"{name}: citing.txt is that map")
            check(len(rows(work, "overlay.dbf")) == 300, f"{name}: overlay.dbf whole")
            rao = read(work, "Rao.txt")
            check(rao.startswith(b"\n Rao-Stirling diversity is: ") and rao != NO_DIVERSITY,
                  f"{name}: the diversity written: {rao!r}")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
