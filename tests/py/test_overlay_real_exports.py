"""The whole program on every real export of the shared data folder with the
shared base map: exit code 0 and no alert, or, where addresses are too long
for `cs`, those alerts alone, ignored, and exit code 1; the tables open in Debian's
python3-dbfread, "citing.txt" has the header and one line per base-map
record (read as comma-separated values, quoting included), "Rao.txt" holds
the diversity line, and on the informetrics export SCIENTOMETRICS, cited in
two letter cases, carries all 105 citations.
Args: vantorel binary, source dir, shared data dir.
"""
import collections
import csv
import io
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from real_export_run import run_export, run_faults  # noqa: E402

try:
    import dbfread
except ImportError:
    print("SKIP: python3-dbfread is not installed for", sys.executable)
    sys.exit(77)

HEADER = "id,label,description,x,y,normalized weight,cluster"
IMPORT_FILES = ["data2.txt", "data.dbf", "au.dbf", "af.dbf", "em.dbf", "cs.dbf", "cr.dbf",
                "core.dbf", "core.dbt", "csau.dbf"]
OVERLAY_FILES = ["cr1.dbf", "overlay.dbf", "temp.txt", "citing.txt", "Rao.txt", "jcr.idx", "citedj.idx"]


def table(path):
    dbf = dbfread.DBF(path, encoding="latin-1", char_decode_errors="replace")
    return dbf, list(dbf), list(dbf.deleted)


def field_layout(dbf):
    return [(f.name, f.type, f.length, f.decimal_count) for f in dbf.fields]


def check_export(binary, shared, name, basemap_rows, basemap_layout, failures):
    def fail(msg):
        failures.append(f"{name}: {msg}")

    work = tempfile.mkdtemp(prefix="vantorel-overlay-")
    try:
        shutil.copy(os.path.join(shared, "wos", name), os.path.join(work, "data.txt"))
        shutil.copy(os.path.join(shared, "basemap", "citing.dbf"), os.path.join(work, "citing.dbf"))
        run = run_export(binary, work)
        for f in run_faults(run):
            fail(f)
        for f in IMPORT_FILES + OVERLAY_FILES:
            if not os.path.isfile(os.path.join(work, f)):
                fail(f"{f} missing")

        cr_dbf, cr_live, cr_deleted = table(os.path.join(work, "cr.dbf"))
        cr1_dbf, cr1, cr1_deleted = table(os.path.join(work, "cr1.dbf"))
        ov_dbf, overlay, ov_deleted = table(os.path.join(work, "overlay.dbf"))
        if field_layout(cr1_dbf) != field_layout(cr_dbf):
            fail("cr1 has other fields than cr")
        if cr1_deleted:
            fail("cr1 holds deleted records")
        # cr1 is what the cleaning left of cr: its unmarked records.
        if len(cr1) != len(cr_live):
            fail(f"cr1 has {len(cr1)} records, cr {len(cr_live)} unmarked")
        names = [r["JOURNALCR"].encode("latin-1", "replace") for r in cr1]
        if names != sorted(names):
            fail("cr1 not in name order")
        if field_layout(ov_dbf) != basemap_layout:
            fail("overlay has other fields than the base map")
        everything = overlay + ov_deleted
        if len(everything) != len(basemap_rows):
            fail(f"overlay has {len(everything)} records, base map {len(basemap_rows)}")

        with open(os.path.join(work, "citing.txt"), "rb") as f:
            citing = f.read()
        with open(os.path.join(work, "temp.txt"), "rb") as f:
            temp = f.read()
        if temp[:1] != b"\n" or citing != temp[1:].rstrip(b" ").replace(b"\x1a", b""):
            fail("citing.txt is not temp.txt without its first line feed")
        if b"\r" in citing or citing.endswith(b"\n"):
            fail("citing.txt has a CR or a line feed at its end")
        text = citing.decode("latin-1")
        lines = text.split("\n")
        if lines[0] != HEADER:
            fail(f"header {lines[0]!r}")
        if len(lines) != 1 + len(basemap_rows):
            fail(f"{len(lines) - 1} map lines for {len(basemap_rows)} base-map records")
        rows = list(csv.reader(io.StringIO("\n".join(lines[1:]))))
        by_id = {str(r["ID"]): r for r in overlay}
        for row in rows:
            if len(row) != 7:
                fail(f"map line with {len(row)} columns: {row}")
                continue
            rec = by_id.get(row[0])
            if rec is None:
                continue   # a record marked deleted (dbfread lists those apart)
            if row[1] != rec["CITEDJ"].rstrip() or row[2] != rec["TITLE"].rstrip():
                fail(f"label or title of id {row[0]}: {row[1:3]}")
            if int(row[6]) != rec["BLONDEL"]:
                fail(f"cluster column of id {row[0]} is not its blondel")
            if rec["NPUBL"] == 0 and (row[1] != "" or row[5] != "0.01" or row[6] != "1000"):
                fail(f"journal not cited shown as {row}")

        with open(os.path.join(work, "Rao.txt"), "rb") as f:
            rao = f.read()
        if not re.fullmatch(rb"\n Rao-Stirling diversity is: (\d+\.\d{4}|\*{8})\n", rao):
            fail(f"Rao.txt: {rao!r}")
        if rao.strip().split(b": ")[1] not in run.stdout:
            fail("diversity not on the screen")

        cited = [r for r in overlay if r["NPUBL"]]
        if not cited:
            fail("no cited journal on the map")
        # A cited journal's count is the number of cr1 names whose journal key
        # (first 20 bytes, ASCII letters upper-cased) is its label's.
        keys = collections.Counter(r["JOURNALCR"].encode("latin-1")[:20].upper().ljust(20) for r in cr1)
        for r in cited:
            want = keys[r["CITEDJ"].encode("latin-1").upper().ljust(20)[:20]]
            if r["NPUBL"] != want:
                fail(f"{r['CITEDJ']!r} counted {r['NPUBL']}, cr1 holds {want}")
        if (rao == b"\n Rao-Stirling diversity is: 0.0000\n") != (len(cited) < 2):
            fail(f"diversity {rao!r} with {len(cited)} cited journals")
        if name.startswith("tr-wos-2014-informetrics"):
            sci = [r for r in cited if r["CITEDJ"].rstrip() == "SCIENTOMETRICS"]
            if not sci or sci[0]["NPUBL"] != 105 or abs(sci[0]["WEIGHT"] - 3.36) > 1e-9:
                fail(f"SCIENTOMETRICS: {sci}")
        return len(cited), rao.strip().decode()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(argv):
    binary, shared = os.path.abspath(argv[1]), os.path.abspath(argv[3])
    wos = os.path.join(shared, "wos")
    basemap = os.path.join(shared, "basemap", "citing.dbf")
    if not os.path.isdir(wos) or not os.path.isfile(basemap):
        print("SKIP: shared data folder not found:", shared)
        return 77
    exports = sorted(os.listdir(wos))
    if not exports:
        print("SKIP: no exports in", wos)
        return 77
    base_dbf, base_live, base_deleted = table(basemap)
    basemap_rows = base_live + base_deleted
    failures = []
    for name in exports:
        cited, rao = check_export(binary, shared, name, basemap_rows, field_layout(base_dbf), failures)
        print(f"{name}: {cited} cited journals on the map; {rao}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
