"""The eight record tables of the import, opened by an independent reader.

Runs the program on a small export in a scratch directory and opens data,
au, af, em, cs, cr, core and csau with Debian's python3-dbfread: field names,
types and widths as laid out, and the rows of the line table as the lines of
data2.txt. Args: vantorel binary, source dir, shared data dir (unused).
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

AU = [("NR", "C", 8), ("AU", "C", 80), ("AUNR", "N", 4)]
LAYOUTS = {
    "data": [("DATA", "C", 210), ("FIELDN", "C", 3)],
    "au": AU,
    "af": AU,
    "em": AU,
    "cs": [("NR", "C", 8), ("CSNR", "N", 6), ("CS", "C", 254), ("COUNTRY", "C", 80)],
    "cr": [("NR", "C", 8), ("CR", "C", 90), ("JOURNALCR", "C", 40), ("DOI", "C", 90)],
    "core": [("NR", "C", 8), ("TI", "C", 254), ("SO", "C", 154), ("LA", "C", 10), ("DT", "C", 50),
             ("AB", "M", 10), ("SN", "C", 15), ("PU", "C", 50), ("TC", "N", 6), ("BP", "C", 10),
             ("EP", "C", 10), ("PG", "C", 3), ("J9", "C", 40), ("PY", "C", 10), ("PD", "C", 10),
             ("VL", "C", 10), ("IS", "C", 5), ("UT", "C", 30), ("RP", "C", 254), ("DE", "C", 254),
             ("NREF", "N", 5), ("WC", "C", 254), ("SC", "C", 254), ("ID", "C", 254), ("FU", "C", 254),
             ("FX", "C", 254), ("PMID", "C", 20)],
    "csau": [("NR", "C", 8), ("AFNR", "N", 6), ("CSNR", "N", 6)],
}


def main():
    binary, src = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    fixtures = os.path.join(src, "tests", "fixtures", "driver")
    failures = []
    work = tempfile.mkdtemp(prefix="vantorel-dbfread-")
    try:
        shutil.copy(os.path.join(fixtures, "export.txt"), os.path.join(work, "data.txt"))
        subprocess.run([sys.executable, os.path.join(fixtures, "make_citing.py"), work], check=True)
        run = subprocess.run([binary], cwd=work, input=b"x", capture_output=True, timeout=120)
        if run.returncode != 0:
            failures.append(f"exit code {run.returncode}: {run.stderr.decode(errors='replace')}")

        for table, layout in LAYOUTS.items():
            path = os.path.join(work, table + ".dbf")
            try:
                dbf = dbfread.DBF(path, char_decode_errors="replace")
                got = [(f.name, f.type, f.length) for f in dbf.fields]
                decimals = [f.decimal_count for f in dbf.fields]
                rows = list(dbf)
            except Exception as e:  # the reader's own complaint is the finding
                failures.append(f"{table}: dbfread cannot read it: {e}")
                continue
            if got != layout:
                failures.append(f"{table}: fields {got}")
            if any(decimals):
                failures.append(f"{table}: decimals {decimals}")
            print(f"{table}: {len(got)} fields, {len(rows)} rows")

        # The line table holds the lines of data2.txt: the tag, then the rest.
        with open(os.path.join(work, "data2.txt"), "rb") as f:
            lines = f.read().decode("latin-1").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        lines = [l.rstrip("\r\n\x1a") for l in lines]
        rows = list(dbfread.DBF(os.path.join(work, "data.dbf"), encoding="latin-1"))
        if len(rows) != len(lines):
            failures.append(f"data: {len(rows)} rows for {len(lines)} lines")
        for i, (row, line) in enumerate(zip(rows, lines), 1):
            # dbfread strips trailing blanks of character fields.
            if row["FIELDN"] != line[:3].rstrip(" ") or row["DATA"] != line[3:210].rstrip(" "):
                failures.append(f"data row {i}: {row!r} for line {line!r}")
                break
        if not any(l.endswith("|||") for l in lines):
            failures.append("the fixture was meant to have a cut line")

        core = list(dbfread.DBF(os.path.join(work, "core.dbf"), encoding="latin-1"))
        if [r["NR"] for r in core] != ["n1", "n2"]:
            failures.append(f"core keys {[r['NR'] for r in core]}")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
