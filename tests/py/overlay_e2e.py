"""Shared by the end-to-end tests of the journal overlay: running the program
in a scratch directory with answers from a pipe, the alerts it printed on
standard error, tables read back, and the check bookkeeping.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HEADER = b"id,label,description,x,y,normalized weight,cluster"

# Exit code of a run that reached its end after an ignored alert.
EXIT_AFTER_IGNORE = 1

# The start of the alert for a base map that is no dBASE table or is damaged.
NOT_DBASE = "The base map citing.dbf is not a dBASE table or is damaged: "

# Rao.txt of a run without a usable base map or without cited journals.
NO_DIVERSITY = b"\n Rao-Stirling diversity is: 0.0000\n"


def skip_without_dbfread():
    """Ends the test as skipped (77) where dbfread, which reads the tables back, is missing."""
    try:
        import dbfread  # noqa: F401
    except ImportError:
        print("SKIP: python3-dbfread is not installed for", sys.executable)
        sys.exit(77)

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        failures.append(what)


def run(binary, work, keys, timeout=120, preexec_fn=None):
    """The program in `work` with `keys` on standard input (a pipe)."""
    return subprocess.run([binary], cwd=work, input=keys, capture_output=True, timeout=timeout,
                          preexec_fn=preexec_fn)


_ALERT = re.compile(rb"Error: (.*?)\n(?:File: (.*?)\n)?Abort, Ignore, Callstack, Debug, Print\? ")


def alerts(stderr):
    """[(text, file)] of every alert the stream console printed."""
    return [(m.group(1).decode("latin-1"), (m.group(2) or b"").decode("latin-1"))
            for m in _ALERT.finditer(stderr)]


def fresh_dir(root, *files):
    """A new working directory under root holding copies of the files."""
    work = tempfile.mkdtemp(dir=root)
    for f in files:
        shutil.copy(f, work)
    return work


def read(work, name):
    with open(os.path.join(work, name), "rb") as f:
        return f.read()


def rows(work, name):
    import dbfread
    return [dict(r) for r in dbfread.DBF(os.path.join(work, name), encoding="latin-1")]


def field_names(work, name):
    import dbfread
    return [f.name for f in dbfread.DBF(os.path.join(work, name), encoding="latin-1").fields]


def finish():
    return 1 if failures else 0
