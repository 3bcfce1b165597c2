"""Every file the program writes, on every real export of the shared folder.

Runs the program on each Web of Science export of the shared data folder
with its base map and checks, against an independent reading of the export:
every output file is there; `de`, `id` and `wc` have one row per keyword or
category item; "wc10.vec" counts each `wc` row that names a category of the
list (kept apart in tests/fixtures/subject_categories.txt) for the first name
that begins with it; "batch.txt" has one line per record and "abstract.txt"
one per abstract.

Args: vantorel binary, source dir, shared data dir.
"""
import os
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

TABLES = ["data", "au", "af", "em", "cs", "csau", "cr", "core", "de", "id", "wc", "wc10", "temp",
          "cr1", "overlay"]
TEXT_FILES = ["data2.txt", "core.dbt", "temp.txt", "abstract.txt", "wc10.vec", "batch.txt",
              "citing.txt", "Rao.txt"]
INDEXES = ["au", "nr", "sc", "jcr", "citedj"]
# Index files that only the address phase builds.
ADDRESS_INDEXES = ["au8", "au9"]


def export_records(path):
    """The records of an export: per record a dict tag -> list of line values."""
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    records, record, tag = [], None, None
    for raw in data.decode("latin-1").split("\n"):
        line = raw[:-1] if raw.endswith("\r") else raw
        head = (line + "   ")[:3]
        if head == "PT ":
            record = {}
            records.append(record)
            tag = None
            continue
        if record is None:
            continue
        if head == "   ":
            if tag:
                record[tag].append(line[3:])
            continue
        tag = head
        record[tag] = [line[3:]]   # a later occurrence replaces the earlier
    return records


def joined(lines, width):
    """Lines joined with one blank, each without its trailing blanks, cut."""
    text = lines[0]
    for more in lines[1:]:
        text = text.rstrip(" ") + " " + more
    return text[:width]


def item_count(field):
    """Items of a list field (padded to 254 as stored), by the split rules."""
    field = field.ljust(254)
    if not field or ord(field[0]) <= 32:
        return 0
    if ";" not in field:
        return 1
    n, rest = 0, field
    while ";" in rest:
        n += 1
        rest = rest[rest.index(";") + 2:]
    rest = rest.rstrip(" ")
    return n + (1 if rest and ord(rest[0]) > 32 else 0)


UPPER = str.maketrans("abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")
LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def read(path):
    return list(dbfread.DBF(path, encoding="latin-1", char_decode_errors="replace"))


def check_export(binary, shared, names, name, failures):
    work = tempfile.mkdtemp(prefix="vantorel-outputs-")
    try:
        source = os.path.join(shared, "wos", name)
        shutil.copy(source, os.path.join(work, "data.txt"))
        shutil.copy(os.path.join(shared, "basemap", "citing.dbf"), os.path.join(work, "citing.dbf"))
        run = run_export(binary, work)
        failures.extend(f"{name}: {f}" for f in run_faults(run))

        def fail(what):
            failures.append(f"{name}: {what}")

        records = export_records(source)
        core = read(os.path.join(work, "core.dbf"))

        # The address phase fills `cs` from the "C1 " and "RP " lines.
        addresses = (bool(read(os.path.join(work, "cs.dbf")))
                     or not any("C1 " in r or "RP " in r for r in records))
        if not addresses:
            print(f"{name}: no cs rows: the address phase is not in this build, au8.idx and au9.idx not expected")
        expected_files = ([t + ".dbf" for t in TABLES] + TEXT_FILES + [i + ".idx" for i in INDEXES]
                          + ([i + ".idx" for i in ADDRESS_INDEXES] if addresses else []))
        missing = [f for f in expected_files if not os.path.isfile(os.path.join(work, f))]
        if missing:
            fail(f"missing {missing}")
            return
        if len(core) != len(records):
            fail(f"core has {len(core)} rows for {len(records)} records")
            return

        # Keyword and category tables: one row per item.
        lists = [("de", "DE ", lambda lines: lines[0][:254]),
                 ("id", "ID ", lambda lines: joined(lines, 254)),
                 ("wc", "WC ", lambda lines: joined(lines, 254))]
        for table, tag, text_of in lists:
            rows = read(os.path.join(work, table + ".dbf"))
            expected = sum(item_count(text_of(r[tag])) for r in records if tag in r)
            if len(rows) != expected:
                fail(f"{table} has {len(rows)} rows, the export gives {expected} items")
            print(f"{name}: {table} {len(rows)} rows")

        # The vector: each `wc` row counts for the first name of the list
        # that begins with its text, upper-cased.
        counts = [0] * len(names)
        found = 0
        for r in read(os.path.join(work, "wc.dbf")):
            value = r["WC"].rstrip(" ").translate(UPPER)
            for k, category in enumerate(names):
                if category.startswith(value):
                    counts[k] += 1
                    found += 1
                    break
        with open(os.path.join(work, "wc10.vec"), "rb") as f:
            vec = f.read().decode("ascii")
        expected_vec = "\n*Vertices 224" + "".join(f"\n{c}" for c in counts) + "\n"
        if vec != expected_vec:
            fail("wc10.vec differs from the counts of the wc rows")
        if sum(int(v) for v in vec.split("\n")[2:-1]) != found:
            fail("the sum of wc10.vec is not the number of categories found")
        if any(r.get("WC ") for r in records) and found == 0:
            fail("no category of the list found: the check lost its point")
        wc10 = read(os.path.join(work, "wc10.dbf"))
        if [r["SC"] for r in wc10] != names or [int(r["NUMBER"] or 0) for r in wc10] != counts:
            fail("wc10 does not hold the list with the counts of wc10.vec")

        # "batch.txt": one line per record, each ending with its key.
        with open(os.path.join(work, "batch.txt"), "rb") as f:
            batch = f.read().decode("latin-1")
        lines = batch.split("\n")
        if lines[0] != "" or len(lines) != len(records) + 1:
            fail(f"batch.txt has {len(lines) - 1} lines for {len(records)} records")
        else:
            for k, line in enumerate(lines[1:], 1):
                if not line.endswith(f"|n{k}|") or line.count("|") < 6:
                    fail(f"batch.txt line {k}: {line!r}")
                    break
            for k, (line, record) in enumerate(zip(lines[1:], records), 1):
                author = record.get("AU ", [""])[0].rstrip(" ").replace(",", "").translate(LOWER)
                if f"|{author}|n{k}|" not in line:
                    fail(f"batch.txt line {k}: first author {author!r} not in {line!r}")
                    break

        # "abstract.txt": one line per record whose abstract begins above
        # the blank, in record order.
        with open(os.path.join(work, "abstract.txt"), "rb") as f:
            abstracts = f.read().decode("latin-1")
        keys = [f"n{k}".ljust(8) + "| " for k, r in enumerate(records, 1)
                if "AB " in r and r["AB "][0][:1] > " "]
        got = abstracts.split("\r\n") if abstracts else []
        if [line[:10] for line in got] != keys:
            fail(f"abstract.txt has {len(got)} lines, the export {len(keys)} abstracts")
        print(f"{name}: {len(records)} records, wc10 sum {found}, batch {len(lines) - 1} lines, "
              f"abstract.txt {len(got)} lines")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    binary = os.path.abspath(sys.argv[1])
    source_dir = os.path.abspath(sys.argv[2])
    shared = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else ""
    wos = os.path.join(shared, "wos")
    if not os.path.isdir(wos) or not os.path.isfile(os.path.join(shared, "basemap", "citing.dbf")):
        print("SKIP: shared data folder not found at", shared)
        return 77
    with open(os.path.join(source_dir, "tests", "fixtures", "subject_categories.txt")) as f:
        names = f.read().split("\n")[:-1]
    failures = []
    exports = sorted(n for n in os.listdir(wos) if n.endswith(".txt"))
    for name in exports:
        check_export(binary, shared, names, name, failures)
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    if not exports:
        print("SKIP: no export in", wos)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
