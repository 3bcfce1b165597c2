"""Base maps as other programs write them, and bad ones, end to end on the
example export. A base map with its fields in another order and width, extra
fields, an F field, a deleted record, a language byte, an odd date and an
end-of-file byte runs through, and `overlay` carries its field descriptors and
the bytes of every field that the overlay does not set. A base map without one
of the twelve fields, with a field of the wrong type, missing, not a table,
empty, or with fields too narrow for the values stored: one alert, code 2
on Abort, the code of an ignored alert with Ignore at every alert, never a
crash.
Args: vantorel binary, source dir, shared data dir (unused).
"""
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from overlay_e2e import EXIT_AFTER_IGNORE, HEADER, alerts, check, finish, run as run_in  # noqa: E402

try:
    import dbfread
except ImportError:
    print("SKIP: python3-dbfread is not installed for", sys.executable)
    sys.exit(77)


def parse(path):
    """(header bytes, [(name, type, width, dec, offset)], [record bytes]) of a dBASE file."""
    with open(path, "rb") as f:
        data = f.read()
    count, header_len, record_len = struct.unpack("<IHH", data[4:12])
    fields, pos, offset = [], 32, 1
    while data[pos] != 0x0D:
        d = data[pos:pos + 32]
        name = d[:11].split(b"\0")[0].decode()
        fields.append((name, chr(d[11]), d[16], d[17], offset))
        offset += d[16]
        pos += 32
    records = [data[header_len + i * record_len:header_len + (i + 1) * record_len] for i in range(count)]
    return data, fields, records, header_len, record_len


def main(argv):
    binary, source = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    sys.path.insert(0, os.path.join(source, "tests", "fixtures"))
    import make_example_basemap as mk

    root = tempfile.mkdtemp(prefix="vantorel-basemap-")

    def workdir(write_map):
        d = tempfile.mkdtemp(dir=root)
        shutil.copy(os.path.join(source, "examples", "data.txt"), d)
        if write_map:
            write_map(os.path.join(d, "citing.dbf"))
        return d

    def run(d, keys):
        return run_in(binary, d, keys)

    try:
        # --- another writer's shape --------------------------------------
        layout = [("NOTE", "C", 8, 0), ("GREEN", "N", 4, 0), ("TITLE", "C", 60, 0), ("NPUBL", "N", 4, 0),
                  ("CITEDJ", "C", 30, 0), ("X", "N", 10, 5), ("Y", "F", 10, 5), ("ID", "N", 6, 0),
                  ("WEIGHT", "N", 5, 3), ("CLUSTER", "N", 5, 0), ("BLONDEL", "N", 6, 0), ("RED", "N", 4, 0),
                  ("BLUE", "N", 4, 0), ("RANK", "N", 6, 1)]
        rows = mk.example_rows()
        for i, r in enumerate(rows):
            r["NOTE"] = f"note{i}"
            r["RANK"] = i + 0.5
        d = workdir(lambda p: mk.write_dbf(p, layout, rows, deleted={1}, language=0x03, date=(99, 12, 31)))
        r = run(d, b"xx")
        check(r.returncode == 0 and r.stderr == b"", "another writer's base map runs through: "
              + r.stderr.decode(errors="replace")[:200])
        _, base_fields, base_recs, base_hlen, base_rlen = parse(os.path.join(d, "citing.dbf"))
        data, ov_fields, ov_recs, ov_hlen, ov_rlen = parse(os.path.join(d, "overlay.dbf"))
        check(ov_fields == base_fields, "overlay has the base map's field descriptors")
        check((ov_hlen, ov_rlen) == (base_hlen, base_rlen), "same header and record length")
        check(len(data) == ov_hlen + len(ov_recs) * ov_rlen, "no end-of-file byte after the records")
        check(len(ov_recs) == len(base_recs), "every record copied")
        changed_if_cited = {"WEIGHT", "NPUBL"}
        changed_if_not = changed_if_cited | {"CITEDJ", "CLUSTER", "BLONDEL", "RED", "BLUE", "GREEN"}
        same = True
        for b, o in zip(base_recs, ov_recs):
            npubl = next(f for f in ov_fields if f[0] == "NPUBL")
            cited = o[npubl[4]:npubl[4] + npubl[2]].strip() not in (b"", b"0")
            skip = changed_if_cited if cited else changed_if_not
            if b[0:1] != o[0:1]:
                same = False
            for name, _t, width, _dec, off in ov_fields:
                if name not in skip and b[off:off + width] != o[off:off + width]:
                    same = False
        check(same, "deletion marks and every field the overlay does not set copied byte for byte")
        check(ov_recs[1][0:1] == b"*", "the deleted base-map record keeps its mark")
        dbf = dbfread.DBF(os.path.join(d, "overlay.dbf"), encoding="latin-1")
        live = list(dbf)
        check(len(live) == 11 and len(list(dbf.deleted)) == 1, "dbfread opens overlay")
        sci = [x for x in live if x["CITEDJ"] == "SCIENTOMETRICS"][0]
        check(sci["NPUBL"] == 5 and abs(sci["WEIGHT"] - 1.292) < 1e-9 and sci["NOTE"] == "note0",
              f"SCIENTOMETRICS weighted with the field's decimals: {dict(sci)}")
        with open(os.path.join(d, "citing.txt"), "rb") as f:
            lines = f.read().split(b"\n")
        check(lines[1] == b"1,SCIENTOMETRICS,SCIENTOMETRICS,0.02270,-0.76350,1.292,1", f"map line {lines[1]!r}")
        check(lines[11] == b"11,,ANNALS OF STATISTICS,0.44700,-0.14080,0.010,1000", f"map line {lines[11]!r}")

        # --- bad base maps ------------------------------------------------
        def without(name):
            return [f for f in mk.LAYOUT if f[0] != name]

        def retyped(name, ftype, width):
            return [(n, ftype, width, 0) if n == name else (n, t, w, dc) for n, t, w, dc in mk.LAYOUT]

        def widened(name, width, dec):
            return [(n, t, width, dec) if n == name else (n, t, w, dc) for n, t, w, dc in mk.LAYOUT]

        def fit(layout, row):
            """The example row with each value as its field can take it (else blank)."""
            out = {}
            for n, t, w, dc in layout:
                v = row.get(n)
                if t == "N" and not isinstance(v, (int, float)):
                    v = None
                elif t == "C" and v is not None:
                    v = str(v)
                try:
                    mk.field_text(v, t, w, dc)
                except ValueError:
                    v = None
                out[n] = v
            return out

        def plain(layout):
            return lambda p: mk.write_dbf(p, layout, [fit(layout, r) for r in mk.example_rows()])

        def not_a_table(p):
            with open(p, "wb") as f:
                f.write(b"this is no table")

        # (name, base map, word the alert names, alerts with Ignore at each)
        bad = [
            ("no BLONDEL field", plain(without("BLONDEL")), b"BLONDEL", 1),
            ("no CITEDJ field", plain(without("CITEDJ")), b"CITEDJ", 1),
            ("numeric CITEDJ", plain(retyped("CITEDJ", "N", 10)), b"CITEDJ", 1),
            ("character NPUBL", plain(retyped("NPUBL", "C", 7)), b"NPUBL", 1),
            ("WEIGHT with no room for a digit", plain(widened("WEIGHT", 3, 2)), b"WEIGHT", 1),
            ("BLONDEL too narrow for 1000", plain(widened("BLONDEL", 3, 0)), b"BLONDEL", 1),
            ("no citing.dbf", None, b"citing.dbf", 1),
            ("citing.dbf not a table", not_a_table, b"citing.dbf", 1),
        ]
        for name, write_map, expected, count in bad:
            d = workdir(write_map)
            r = run(d, b"xA")
            check(r.returncode == 2 and expected in r.stderr,
                  f"{name}: alert naming {expected.decode()}, Abort: code 2 (got {r.returncode}, "
                  f"{r.stderr.decode(errors='replace')[:120]!r})")
            d = workdir(write_map)
            r = run(d, b"x" + b"I" * 3000)
            check(r.returncode == EXIT_AFTER_IGNORE and expected in r.stderr,
                  f"{name}: Ignore at every alert: code {EXIT_AFTER_IGNORE} (got {r.returncode})")
            check(len(alerts(r.stderr)) == count, f"{name}: {count} alert, got {alerts(r.stderr)}")
            check(os.path.isfile(os.path.join(d, "Rao.txt")), f"{name}: Ignore: the report is written")

        d = workdir(lambda p: mk.write_dbf(p, mk.LAYOUT, []))
        r = run(d, b"xx")
        check(r.returncode == 0 and r.stderr == b"", "an empty base map is no error")
        with open(os.path.join(d, "citing.txt"), "rb") as f:
            check(f.read() == HEADER, "an empty base map gives the header alone")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
