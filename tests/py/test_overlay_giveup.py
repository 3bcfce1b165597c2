"""A give-up at the retry prompt, end to end on the example export and base
map: with an earlier run's cr.dbf (already cleaned, with deletion marks) the
overlay is computed again and gives the same cr1, map file and diversity,
and the map lines pass over the screen; without cr.dbf the alert comes, and
Abort (or the end of the input) ends the run with code 2, while Ignore at
the one alert still ends it with the code of an ignored alert.
Args: vantorel binary, source dir, shared data dir (unused).
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from overlay_e2e import EXIT_AFTER_IGNORE, alerts, check, finish, fresh_dir, read, rows, run  # noqa: E402

try:
    import dbfread
except ImportError:
    print("SKIP: python3-dbfread is not installed for", sys.executable)
    sys.exit(77)


def deletion_marks(work, name):
    return len(list(dbfread.DBF(os.path.join(work, name)).deleted))


def main(argv):
    binary, source = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    examples = os.path.join(source, "examples")
    root = tempfile.mkdtemp(prefix="vantorel-giveup-")
    try:
        basemap = os.path.join(examples, "citing.dbf")
        first = fresh_dir(root, os.path.join(examples, "data.txt"), basemap)
        r = run(binary, first, b"xx")
        check(r.returncode == 0, "a normal run ends with code 0")
        cr_marks = deletion_marks(first, "cr.dbf")
        check(cr_marks > 0, "the earlier cr.dbf carries deletion marks")

        # Give-up with the earlier cr.dbf: "x" at the start screen, "n" at
        # the prompt, "x" at the final screen.
        again = fresh_dir(root, os.path.join(first, "cr.dbf"), os.path.join(first, "citing.dbf"))
        r = run(binary, again, b"xnx")
        check(r.returncode == 0, "give-up with an earlier cr.dbf ends with code 0")
        check(r.stderr == b"", "no alert: " + r.stderr.decode(errors="replace")[:200])
        check(not os.path.exists(os.path.join(again, "data2.txt")), "the import made nothing")
        check(rows(again, "cr1.dbf") == rows(first, "cr1.dbf"), "cr1 the same as after the import")
        check(read(again, "citing.txt") == read(first, "citing.txt"), "citing.txt the same")
        check(read(again, "Rao.txt") == read(first, "Rao.txt"), "Rao.txt the same")
        check(read(again, "temp.txt") in r.stdout, "the map lines passed over the screen")
        check(b"Rao-Stirling diversity is: 0.0000" not in read(again, "Rao.txt"), "a diversity above 0")
        check(deletion_marks(again, "cr.dbf") == cr_marks, "the same records of cr.dbf marked again")

        # Without cr.dbf: the alert; Abort by letter or by the end of input.
        for keys, what in ((b"xnA", "Abort"), (b"xn", "end of input")):
            bare = fresh_dir(root, basemap)
            r = run(binary, bare, keys)
            check(r.returncode == 2, f"no cr.dbf, {what} at the alert: code 2 (got {r.returncode})")
            check(b"cr.dbf" in r.stderr, "the alert names cr.dbf")
            check(not os.path.exists(os.path.join(bare, "Rao.txt")), "no report after Abort")

        bare = fresh_dir(root, basemap)
        r = run(binary, bare, b"xn" + b"I" * 200)
        check(r.returncode == EXIT_AFTER_IGNORE,
              f"no cr.dbf, Ignore at every alert: code {EXIT_AFTER_IGNORE} (got {r.returncode})")
        check([f for _, f in alerts(r.stderr)] == ["cr.dbf"], f"one alert, naming cr.dbf: {alerts(r.stderr)}")
        check(read(bare, "Rao.txt") == b"\n Rao-Stirling diversity is: 0.0000\n", "diversity 0 without cr")
        check(read(bare, "citing.txt").count(b"\n") == 12, "every base-map journal has its line")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
