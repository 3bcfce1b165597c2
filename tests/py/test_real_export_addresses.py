"""`cs` and `csau` of every real export, against an independent reading.

Runs the program on each Web of Science export of the shared data folder
(with its base map; "I" at the alerts of addresses too long for `cs`) and
checks, with Debian's python3-dbfread and python3-dbf:
- `cs` and `csau` hold exactly the rows that a small reading of the export's
  own lines gives (below, written for this test from the rules of the
  address, link and country phases), counts first, then row by row;
- one too-long alert per address or reprint text longer than 254 characters,
  and the stored text is its first 254 characters;
- a few records' rows as read off the export by hand;
- python3-dbf reads the same values as python3-dbfread.
Args: vantorel binary, source dir, shared data dir.
"""
import bisect
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from real_export_run import long_address_alerts, run_export, run_faults  # noqa: E402

try:
    import dbf
    import dbfread
except ImportError:
    print("SKIP: python3-dbfread or python3-dbf is not installed for", sys.executable)
    sys.exit(77)

UPPER = str.maketrans("abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")


def rtrim(s):
    return s.rstrip(" ")


def export_records(path):
    """Each record's lines as (tag, value), the export's lines whole."""
    raw = open(path, "rb").read().replace(b"\xfe", b"").replace(b"\xff", b"")
    text = raw.decode("latin-1")
    if text.startswith("\u00ef\u00bb\u00bf"):
        text = text[3:]
    records = None
    for line in text.replace("\r\n", "\n").split("\n"):
        line = line.rstrip("\r")
        tag, value = (line + "   ")[:3], line[3:]
        if tag == "PT ":
            records = [] if records is None else records
            records.append([])
        elif records is not None:
            records[-1].append((tag, value))
    return records or []


def fields(lines, tag):
    """The values of each block of `tag`: the tag line and its continuation lines."""
    blocks, i = [], 0
    while i < len(lines):
        if lines[i][0] == tag:
            block = [lines[i][1]]
            i += 1
            while i < len(lines) and lines[i][0] == "   ":
                block.append(lines[i][1])
                i += 1
            blocks.append(block)
        else:
            i += 1
    return blocks


class Names:
    """`af` or `au` ordered by the name (upper-cased for `au`), as a seek sees it."""

    def __init__(self, rows, upper):
        self.keys = sorted(((r[1].translate(UPPER) if upper else r[1]).ljust(80), k) for k, r in enumerate(rows))
        self.rows = rows

    def links(self, name, nr):
        m = min(80, len(name))
        i = bisect.bisect_left(self.keys, name[:m], key=lambda k: k[0][:m])
        if i == len(self.keys) or self.keys[i][0][:m] != name[:m]:
            return None
        found = []
        while i < len(self.keys) and rtrim(self.keys[i][0]) == rtrim(name):
            row = self.rows[self.keys[i][1]]
            if row[0] == nr:
                found.append(row[2])
            i += 1
        return found


def short_key(name):
    vau = rtrim(name).translate(UPPER)
    p = vau.find(", ")
    return vau[:p + 4] if p >= 0 else vau[:3]


def list_rows(records, tag):
    rows = []
    for k, rec in enumerate(records, 1):
        for block in fields(rec, tag):
            rows += [(f"n{k}", rtrim(v)[:80], n) for n, v in enumerate(block, 1)]
    return rows


def reprint_text(block):
    datav = rtrim(block[0])
    for v in block[1:]:
        datav += " " + rtrim(v)
    if ")" in datav:
        datav = datav[datav.find(")") + 3:]
    p = datav.rfind(",")
    if p >= 0:
        country = datav[p + 1:].lstrip(" ")
        n = len(country)
        if p >= n and datav[p - n:p] == country and "LUXEMB" not in country.translate(UPPER):
            datav = rtrim(datav[:p - n]) + " " + country
    return datav if datav and ord(datav[0]) > 32 else None


def country_of(cs):
    country = cs[cs.rfind(",") + 1:].lstrip(" ")
    long_country = len(rtrim(country)) > 80
    country = rtrim(country[:80])
    if country.endswith("."):
        country = country[:-1]
    if cs.endswith("."):
        cs = cs[:-1]
    padded = country.ljust(80)
    if "USA" in padded or (padded[2] == " " and number(padded[3:8]) > 0):
        country = "USA"
    return cs, country, long_country


def number(s):
    s = s.lstrip(" \t")
    digits = ""
    for c in s:
        if c.isdigit() or (not digits and c in "+-"):
            digits += c
        else:
            break
    try:
        return int(digits)
    except ValueError:
        return 0


def city_part(cs):
    last = cs.rfind(",")
    if last < 0:
        return ""
    return cs[cs.rfind(",", 0, last) + 1:last]


def expected_tables(path):
    """(cs rows, csau rows, texts too long for cs, countries too long)."""
    records = export_records(path)
    full, short = Names(list_rows(records, "AF "), False), Names(list_rows(records, "AU "), True)
    cs, csau, long_texts = [], [], 0
    for k, rec in enumerate(records, 1):
        nr = f"n{k}"
        rows = []
        i = 0
        while i < len(rec):
            tag = rec[i][0]
            if tag not in ("C1 ", "RP "):
                i += 1
                continue
            j = i + 1
            while j < len(rec) and (rec[j][0] == "   " if tag == "C1 " else rec[j][0].startswith("  ")):
                j += 1
            block = [v for _, v in rec[i:j]]
            i = j
            if tag == "RP ":
                text = reprint_text(block)
                if text is not None:
                    rows.append([999, text])
                continue
            for n, value in enumerate(block, 1):
                datav = rtrim(value)
                if "[" in datav:
                    close = datav.find("]")
                    vcsau = datav[:close] if close >= 0 else ""
                    if ";" in vcsau:
                        for name in (vcsau[1:] + ";").split(";")[:-1]:
                            name = name.lstrip(" ")
                            found = full.links(name, nr)
                            if found is None:
                                found = short.links(short_key(name), nr) or []
                            csau += [(nr, afnr, n) for afnr in found]
                    datav = datav[close + 1:].strip(" ")
                rows.append([n, datav.lstrip(" ")])
        for row in rows:
            if len(rtrim(row[1])) > 254:
                long_texts += 1
            row[1] = rtrim(row[1][:254])
        long_countries = 0
        for row in rows:
            row[1], country, too_long = country_of(row[1])
            long_countries += too_long
            row.append(country)
        deleted = set()
        for a, (csnr, text, country) in enumerate(rows):
            if csnr == 999:
                continue
            city = city_part(text)
            for b in range(a + 1, len(rows)):
                if rows[b][0] == 999 and city and city in rows[b][1].ljust(254) and rows[b][2] == country:
                    deleted.add(b)
        cs += [(nr, r[0], r[1], r[2]) for b, r in enumerate(rows) if b not in deleted]
        assert long_countries == 0, f"{path}: a country longer than 80 characters; this reading does not model it"
    return cs, csau, long_texts


# Rows read off the exports by hand: record key -> its `cs` rows (csnr, cs,
# country) and its `csau` rows (afnr, csnr).
PRC = "Peoples R China"
BY_HAND = {
    # The reprint repeats the address: same city part " Madison", same country.
    "tr-wos-2015-philosophy-2.txt": {
        "n1": ([(1, "Univ Wisconsin, Dept Philosophy, Madison, WI 53706 USA", "USA")], []),
    },
    "tr-wos-2014-informetrics-50.txt": {
        "n7": ([(1, "Drexel Univ, Coll Informat Sci & Technol, Philadelphia, PA 19104 USA", "USA")], []),
    },
    # Two lists: all six authors at the first address, four at the second.
    "clarivate-2020-oceaneng-1.txt": {
        "n1": ([(1, "WUT, Sch Nav, Wuhan, " + PRC, PRC),
                (2, "WUT, Hubei Key Lab Inland Shipping Technol, Wuhan, " + PRC, PRC)],
               [(1, 1), (2, 1), (3, 1), (4, 1), (5, 1), (6, 1), (1, 2), (3, 2), (4, 2), (6, 2)]),
    },
    # The second list names one author: no link.
    "tr-wos-2017-management-241-noef.txt": {
        "n3": ([(1, "Univ Valencia, Fac Econ, Dept Direcc Empresas, Avda Tarongers S-N, Valencia 46022, Spain", "Spain"),
                (2, "Univ Politecn Valencia, Dept Direcc Empresas, Cami Vera S-N, Valencia 46022, Spain", "Spain")],
               [(1, 1), (2, 1)]),
    },
    # A reprint field of four addresses, 432 characters once cleaned: its
    # first 254 stay, and the country is what follows their last comma.
    "clarivate-2026-videocoding-500.txt": {
        "n14": ([(1, "Shandong Normal Univ, Sch Informat Sci & Engn, Jinan 250014, Shandong, " + PRC, PRC),
                 (2, "Shandong Normal Univ, Inst Life Sci, Jinan 250014, Shandong, " + PRC, PRC),
                 (3, "Chongqing Univ, Sch Comp Sci, Chongqing 400030, " + PRC, PRC),
                 (4, "Nanjing Univ Informat Sci & Technol, Sch Comp & Software, Nanjing, Jiangsu, " + PRC, PRC),
                 (5, "Shandong Normal Univ, Key Lab Intelligent Informat Proc, Jinan 250014, Shandong, " + PRC, PRC),
                 (999, "Shandong Normal Univ, Sch Informat Sci & Engn, Jinan 250014, Shandong, Peoples R China.; "
                       "Zheng, YJ (corresponding author), Shandong Normal Univ, Inst Life Sci, Jinan 250014, "
                       "Shandong, Peoples R China.; Zhou, SB (corresponding author), Chongqing Univ, Sch", "Sch")],
                [(1, 1), (4, 1), (1, 2), (4, 2)]),
    },
}


def dbfread_rows(path, names):
    return [tuple(r[n] for n in names) for r in dbfread.DBF(path, encoding="latin-1")]


def dbf_rows(path, names):
    table = dbf.Table(path, codepage="cp1252")
    table.open(dbf.READ_ONLY)
    try:
        rows = []
        for r in table:
            if dbf.is_deleted(r):
                rows.append(("deleted",))
                continue
            rows.append(tuple(v.rstrip(" ") if isinstance(v, str) else v for v in (r[n.lower()] for n in names)))
        return rows
    finally:
        table.close()


def compare(name, table, got, want, failures):
    if len(got) != len(want):
        failures.append(f"{name}: {table} has {len(got)} rows, the export gives {len(want)}")
    for k, (g, w) in enumerate(zip(got, want), 1):
        if g != w:
            failures.append(f"{name}: {table} row {k} is {g!r}, the export gives {w!r}")
            break


def check_export(binary, shared, name, failures):
    source = os.path.join(shared, "wos", name)
    want_cs, want_csau, long_texts = expected_tables(source)
    work = tempfile.mkdtemp(prefix="vantorel-addresses-")
    try:
        shutil.copy(source, os.path.join(work, "data.txt"))
        shutil.copy(os.path.join(shared, "basemap", "citing.dbf"), os.path.join(work, "citing.dbf"))
        run = run_export(binary, work)
        failures.extend(f"{name}: {f}" for f in run_faults(run))
        if long_address_alerts(run) != long_texts:
            failures.append(f"{name}: {long_address_alerts(run)} too-long alerts for {long_texts} long texts")

        cs_names, csau_names = ["NR", "CSNR", "CS", "COUNTRY"], ["NR", "AFNR", "CSNR"]
        cs = dbfread_rows(os.path.join(work, "cs.dbf"), cs_names)
        csau = dbfread_rows(os.path.join(work, "csau.dbf"), csau_names)
        compare(name, "cs", cs, want_cs, failures)
        compare(name, "csau", csau, want_csau, failures)
        for table, names, rows in (("cs", cs_names, cs), ("csau", csau_names, csau)):
            if dbf_rows(os.path.join(work, table + ".dbf"), names) != rows:
                failures.append(f"{name}: python3-dbf reads {table} otherwise than python3-dbfread")
        for nr, (cs_rows, link_rows) in BY_HAND.get(name, {}).items():
            got_cs = [r[1:] for r in cs if r[0] == nr]
            got_links = [r[1:] for r in csau if r[0] == nr]
            if got_cs != cs_rows or got_links != link_rows:
                failures.append(f"{name}: {nr} has cs {got_cs} and csau {got_links}, read by hand "
                                f"{cs_rows} and {link_rows}")
        print(f"{name}: cs {len(cs)} rows, csau {len(csau)} rows, {long_texts} texts too long for cs")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    binary = os.path.abspath(sys.argv[1])
    shared = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else ""
    wos = os.path.join(shared, "wos")
    if not os.path.isdir(wos) or not os.path.isfile(os.path.join(shared, "basemap", "citing.dbf")):
        print("SKIP: shared data folder not found at", shared)
        return 77
    failures = []
    names = sorted(n for n in os.listdir(wos) if n.endswith(".txt"))
    for name in names:
        check_export(binary, shared, name, failures)
    for name in BY_HAND:
        if name not in names:
            failures.append(f"{name}: read by hand but not in the shared folder")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
