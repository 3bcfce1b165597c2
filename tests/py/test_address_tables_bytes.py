"""cs.dbf and csau.dbf byte for byte on a small export, end to end.

Runs the program without a terminal on tests/fixtures/addresses/export.txt
(lists linked by full and by short name, a one-name list, United States
addresses without the country's name, a duplicate reprint address deleted, a
reprint before the addresses, Luxembourg's repeated country kept, a repeated
country dropped) and compares both table files byte for byte, the date of
the last update aside, with files written here from the rows read off the
export by hand (tests/fixtures/addresses/expected.txt); python3-dbfread and
python3-dbf read those rows back.
Args: vantorel binary, source dir, shared data dir (unused).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    import dbf
    import dbfread
except ImportError:
    print("SKIP: python3-dbfread or python3-dbf is not installed for", sys.executable)
    sys.exit(77)

LAYOUTS = {
    "cs": [("NR", "C", 8), ("CSNR", "N", 6), ("CS", "C", 254), ("COUNTRY", "C", 80)],
    "csau": [("NR", "C", 8), ("AFNR", "N", 6), ("CSNR", "N", 6)],
}


def table_bytes(layout, rows):
    """A dBASE III table as the engine writes it: no end-of-file byte."""
    record_length = 1 + sum(w for _, _, w in layout)
    header_length = 32 * len(layout) + 33
    head = bytearray(32)
    head[0] = 0x03
    head[4:8] = struct.pack("<I", len(rows))
    head[8:10] = struct.pack("<H", header_length)
    head[10:12] = struct.pack("<H", record_length)
    head[31] = 1
    for name, kind, width in layout:
        d = bytearray(32)
        d[:len(name)] = name.encode()
        d[11] = ord(kind)
        d[16] = width
        head += d
    head += b"\x0d"
    body = b""
    for row in rows:
        body += b" "
        for (_, kind, width), value in zip(layout, row):
            text = value.encode("latin-1")
            body += text.rjust(width) if kind == "N" else text.ljust(width)
    return bytes(head) + body


def main():
    binary, src = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    fixtures = os.path.join(src, "tests", "fixtures")
    expected = {"cs": [], "csau": []}
    with open(os.path.join(fixtures, "addresses", "expected.txt"), encoding="latin-1") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                table, *values = line.rstrip("\n").split("|")
                expected[table].append(values)
    failures = []
    work = tempfile.mkdtemp(prefix="vantorel-address-bytes-")
    try:
        shutil.copy(os.path.join(fixtures, "addresses", "export.txt"), os.path.join(work, "data.txt"))
        subprocess.run([sys.executable, os.path.join(fixtures, "driver", "make_citing.py"), work], check=True)
        run = subprocess.run([binary], cwd=work, input=b"xx", capture_output=True, timeout=120)
        if run.returncode != 0 or run.stderr:
            failures.append(f"exit code {run.returncode}: {run.stderr.decode(errors='replace')}")
        for table, layout in LAYOUTS.items():
            path = os.path.join(work, table + ".dbf")
            got = open(path, "rb").read()
            want = table_bytes(layout, expected[table])
            # Bytes 1 to 3 hold the date of the last update.
            if got[:1] + got[4:] != want[:1] + want[4:]:
                failures.append(f"{table}.dbf differs from the rows read by hand ({len(got)} bytes, "
                                f"{len(want)} expected)")
            names = [n for n, _, _ in layout]
            read = [[str(r[n]) for n in names] for r in dbfread.DBF(path, encoding="latin-1")]
            if read != expected[table]:
                failures.append(f"python3-dbfread reads {table} as {read}")
            t = dbf.Table(path, codepage="cp1252")
            t.open(dbf.READ_ONLY)
            try:
                read = [[str(v).rstrip(" ") for v in (r[n.lower()] for n in names)] for r in t]
            finally:
                t.close()
            if read != expected[table]:
                failures.append(f"python3-dbf reads {table} as {read}")
            print(f"{table}: {len(expected[table])} rows compared")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
