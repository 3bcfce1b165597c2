"""A give-up at the retry prompt, end to end on the example export and base
map: with an earlier run's cr.dbf (already cleaned, with deletion marks) the
overlay is computed again and gives the same cr1, map file and diversity,
and the map lines pass over the screen; without cr.dbf the alert comes, and
Abort (or the end of the input) ends the run with code 2, while Ignore at
every alert still ends it with code 1.
Args: vantorel binary, source dir, shared data dir (unused).
"""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import dbfread
except ImportError:
    print("SKIP: python3-dbfread is not installed for", sys.executable)
    sys.exit(77)

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        failures.append(what)


def run(binary, work, keys):
    return subprocess.run([binary], cwd=work, input=keys, capture_output=True, timeout=120)


def read(work, name):
    with open(os.path.join(work, name), "rb") as f:
        return f.read()


def rows(work, name):
    return [dict(r) for r in dbfread.DBF(os.path.join(work, name), encoding="latin-1")]


def deletion_marks(work, name):
    return len(list(dbfread.DBF(os.path.join(work, name)).deleted))


def fresh_dir(root, *files):
    """A new working directory under root holding copies of the files."""
    work = tempfile.mkdtemp(dir=root)
    for f in files:
        shutil.copy(f, work)
    return work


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
        check(r.returncode == 1, f"no cr.dbf, Ignore at every alert: code 1 (got {r.returncode})")
        check(read(bare, "Rao.txt") == b"\n Rao-Stirling diversity is: 0.0000\n", "diversity 0 without cr")
        check(read(bare, "citing.txt").count(b"\n") == 12, "every base-map journal has its line")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
