"""data, core, cr, au, af and em of real exports, opened by independent readers.

Runs the program on real Web of Science exports of the shared data folder
(with its base map, so that the run ends normally; Ignore at the alerts of
addresses too long for `cs`) and opens the line table
`data`, `core` and `cr` with Debian's python3-dbfread: one row per line of
data2.txt, one `core` row per record, one `cr` row per cited reference, hand-
read values in place, and no cut marker "|||" in `core` or `cr`. `au`, `af`
and `em` have one row per line of the export's "AU ", "AF " and "EM " fields;
python3-dbfread and python3-dbf both read the hand-read titles, sources,
names, e-mail lines and abstracts (the memo file core.dbt) of a few records.
Args: vantorel binary, source dir, shared data dir.
"""
import os
import shutil
import sys
import tempfile

try:
    import dbfread
    import dbf
except ImportError as e:
    print("SKIP: python3-dbfread or python3-dbf is not installed for", sys.executable, e)
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from real_export_run import run_export, run_faults  # noqa: E402

# file, records, cited-reference lines, {record key: expected core values},
# [expected cr rows (NR, CR, DOI)]
EXPORTS = [
    ("tr-wos-2014-informetrics-50.txt", 50, 2911,
     {"n7": {"TC": 194, "NREF": 61, "PY": "2006", "J9": "J AM SOC INF SCI TEC",
             "RP": "Chen, CM (reprint author), Drexel Univ, Coll Informat Sci & Technol, "
                   "3141 Chestnut St, Philadelphia, PA 19104 USA."}},
     [("n4", "Burman K, 2000, J COMP NEUROL, V423, P179",
       "DOI 10.1002/1096-9861(20000724)423:2<179::AID-CNE1>3.0.CO;2-#")]),
    # No header lines: the byte-order mark stands before the first "PT ".
    ("clarivate-2021-ecosystemservices-342-noheader.txt", 342, 23871,
     {"n1": {"TC": 231, "NREF": 357, "UT": "WOS:000413791300006"}},
     [("n4", "2016, MM16 P 2016 ACM, P1008", "DOI DOI 10.1145/2964284.2964288")]),
]

# Read off the exports by hand: per record key the title, the source, the
# rows of the three lists, and the abstract (one export line, which the
# pre-pass cut into pieces): its start, its end and its length.
PASS2 = {
    "tr-wos-2014-informetrics-50.txt": {
        "n7": {"TI": "CiteSpace II: Detecting and visualizing emerging trends and transient patterns in "
                     "scientific literature",
               "SO": "JOURNAL OF THE AMERICAN SOCIETY FOR INFORMATION SCIENCE AND TECHNOLOGY",
               "au": ["Chen, CM"], "af": ["Chen, CM"], "em": ["chaomei.chen@cis.drexel.edu"],
               "AB": ("This article describes the latest development of a generic approach to detecting",
                      "A number of challenges and opportunities for future studies are identified.", 1952, [])}},
    # Four abstract lines, each cut by the pre-pass: joined with one blank.
    "clarivate-2021-ecosystemservices-342-noheader.txt": {
        "n1": {"TI": "Nature Contact and Human Health: A Research Agenda",
               "SO": "ENVIRONMENTAL HEALTH PERSPECTIVES",
               "au": ["Frumkin, H", "Bratman, GN", "Breslow, SJ", "Cochran, B", "Kahn, PH", "Lawler, JJ",
                      "Levin, PS", "Tandon, PS", "Varanasi, U", "Wolf, KL", "Wood, SA"],
               "af": ["Frumkin, Howard", "Bratman, Gregory N.", "Breslow, Sara Jo", "Cochran, Bobby",
                      "Kahn, Peter H., Jr.", "Lawler, Joshua J.", "Levin, Phillip S.", "Tandon, Pooja S.",
                      "Varanasi, Usha", "Wolf, Kathleen L.", "Wood, Spencer A."],
               "em": ["frumkin@uw.edu"],
               "AB": ("BACKGROUND: At a time of increasing disconnectedness from nature",
                      "to yield high-impact, consequential public health insights.", 1045,
                      ["in our understanding. OBJECTIVES: We propose a research agenda",
                       "public health interventions. DISCUSSION: We identify research questions",
                       "g) implementation science. CONCLUSIONS: Nature contact may offer"])}},
}


def list_lines(path):
    """Lines of the export's "AU ", "AF " and "EM " fields (tag line and
    continuation lines), counted on the export itself."""
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    counts, tag = {"AU ": 0, "AF ": 0, "EM ": 0}, None
    for raw in data.split(b"\n"):
        head = (raw.rstrip(b"\r") + b"   ")[:3].decode("latin-1")
        if head != "   ":
            tag = head
        if tag in counts:
            counts[tag] += 1
    return {"au": counts["AU "], "af": counts["AF "], "em": counts["EM "]}


def dbf_rows(path, fields):
    """Rows as python3-dbf reads them (bytes decoded as cp437, which maps
    every byte), character values without trailing blanks."""
    table = dbf.Table(path, codepage="cp437")
    table.open(dbf.READ_ONLY)
    try:
        return [{f: getattr(r, f.lower()) for f in fields} for r in table]
    finally:
        table.close()


def as_latin1(value):
    """A cp437 text of python3-dbf as the latin-1 text dbfread gives."""
    return value.encode("cp437").decode("latin-1") if isinstance(value, str) else value


def check_pass2(work, name, source, failures):
    def fail(what):
        failures.append(f"{name}: {what}")

    counts = list_lines(source)
    for table in ("au", "af", "em"):
        _, rows, deleted = read(os.path.join(work, table + ".dbf"))
        if len(rows) != counts[table] or deleted:
            fail(f"{table} has {len(rows)} rows ({len(deleted)} deleted), the export {counts[table]} lines")
        keys = [r["NR"] for r in rows]
        if keys != sorted(keys, key=lambda k: int(k[1:])):
            fail(f"{table} rows are not in record order")
    expected = PASS2.get(name, {})
    if not expected:
        return
    _, core, _ = read(os.path.join(work, "core.dbf"))
    by_key = {r["NR"]: r for r in core}
    core2 = {r["NR"].rstrip(" "): r for r in dbf_rows(os.path.join(work, "core.dbf"), ["NR", "TI", "SO", "AB"])}
    lists = {t: read(os.path.join(work, t + ".dbf"))[1] for t in ("au", "af", "em")}
    lists2 = {t: dbf_rows(os.path.join(work, t + ".dbf"), ["NR", "AU", "AUNR"]) for t in ("au", "af", "em")}
    for key, values in expected.items():
        for reader, row in (("dbfread", by_key.get(key, {})), ("dbf", core2.get(key, {}))):
            for field in ("TI", "SO"):
                got = as_latin1(row.get(field) or "").rstrip(" ")
                if got != values[field]:
                    fail(f"{reader}: core {key} {field} = {got!r}, expected {values[field]!r}")
            ab = as_latin1(row.get("AB") or "")
            start, end, length, parts = values["AB"]
            if not ab.startswith(start) or not ab.rstrip(" ").endswith(end) or len(ab.rstrip(" ")) != length \
                    or "|||" in ab or not all(part in ab for part in parts):
                fail(f"{reader}: core {key} AB = {ab[:60]!r}...{ab[-60:]!r} ({len(ab)} characters)")
        for table in ("au", "af", "em"):
            want = [(key, v, k) for k, v in enumerate(values[table], 1)]
            for reader, rows in (("dbfread", lists[table]), ("dbf", lists2[table])):
                got = [(r["NR"].rstrip(" "), as_latin1(r["AU"]).rstrip(" "), int(r["AUNR"]))
                       for r in rows if r["NR"].rstrip(" ") == key]
                if got != want:
                    fail(f"{reader}: {table} rows of {key} = {got}, expected {want}")


def read(path, **kw):
    dbf = dbfread.DBF(path, encoding="latin-1", **kw)
    return dbf, list(dbf), list(dbf.deleted)


def check_export(binary, shared, name, records, references, core_values, cr_rows, failures):
    work = tempfile.mkdtemp(prefix="vantorel-real-")
    try:
        shutil.copy(os.path.join(shared, "wos", name), os.path.join(work, "data.txt"))
        shutil.copy(os.path.join(shared, "basemap", "citing.dbf"), os.path.join(work, "citing.dbf"))
        run = run_export(binary, work)
        failures.extend(f"{name}: {f}" for f in run_faults(run))

        # data: one row per line of data2.txt, cut lines among them.
        with open(os.path.join(work, "data2.txt"), "rb") as f:
            lines = f.read().decode("latin-1").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        _, data, _ = read(os.path.join(work, "data.dbf"))
        if len(data) != len(lines):
            failures.append(f"{name}: data has {len(data)} rows for {len(lines)} lines")
        if not any(r["DATA"].endswith("|||") for r in data):
            failures.append(f"{name}: no cut line in data; the test lost its point")

        # core: one row per record, keys in order, no marker.
        _, core, deleted = read(os.path.join(work, "core.dbf"))
        if deleted:
            failures.append(f"{name}: core has {len(deleted)} deleted rows")
        if [r["NR"] for r in core] != [f"n{k}" for k in range(1, records + 1)]:
            failures.append(f"{name}: core has {len(core)} rows, keys {[r['NR'] for r in core][:5]}...")
        by_key = {r["NR"]: r for r in core}
        for key, values in core_values.items():
            for field, value in values.items():
                got = by_key.get(key, {}).get(field)
                if got != value:
                    failures.append(f"{name}: core {key} {field} = {got!r}, expected {value!r}")

        # cr: every row, deleted or not (the overlay marks rows in place).
        _, cr, cr_deleted = read(os.path.join(work, "cr.dbf"))
        all_cr = cr + cr_deleted
        if len(all_cr) != references:
            failures.append(f"{name}: cr has {len(all_cr)} rows, expected {references}")
        for nr, text, doi in cr_rows:
            if not any(r["NR"] == nr and r["CR"] == text and r["DOI"] == doi for r in all_cr):
                failures.append(f"{name}: no cr row {nr} {text!r} {doi!r}")

        for table, rows in (("core", core), ("cr", all_cr)):
            marked = [(i, k) for i, r in enumerate(rows, 1) for k, v in r.items()
                      if isinstance(v, str) and "|||" in v]
            if marked:
                failures.append(f"{name}: {table} holds the cut marker in {len(marked)} values, first {marked[:3]}")
        check_pass2(work, name, os.path.join(shared, "wos", name), failures)
        print(f"{name}: data {len(data)} rows, core {len(core)}, cr {len(all_cr)}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    binary = os.path.abspath(sys.argv[1])
    shared = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else ""
    if not os.path.isdir(os.path.join(shared, "wos")) or not os.path.isfile(
            os.path.join(shared, "basemap", "citing.dbf")):
        print("SKIP: shared data folder not found at", shared)
        return 77
    failures = []
    checked = 0
    for name, records, references, core_values, cr_rows in EXPORTS:
        if not os.path.isfile(os.path.join(shared, "wos", name)):
            print("SKIP:", name, "is not in the shared data folder")
            continue
        check_export(binary, shared, name, records, references, core_values, cr_rows, failures)
        checked += 1
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    if not checked:
        print("SKIP: none of the listed exports is in the shared data folder")
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
