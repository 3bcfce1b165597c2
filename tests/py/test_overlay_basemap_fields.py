"""Base-map fields that the overlay cannot store into, and base-map texts
that would break a map line, end to end on the example export without a
terminal (Ignore at every alert, as `yes I |` answers, or Abort).

- Decimals 255 on NPUBL or on WEIGHT: a damaged base map, one alert naming
  citing.dbf and the field; Ignore goes on without the base map.
- CLUSTER N(4,1), which cannot hold the 1000 of a journal not cited: one
  alert naming citing.dbf and the field; Ignore goes on with the base map,
  CLUSTER blank where 1000 did not fit, the map and the diversity as in a
  run on the usual base map.
- A CR, LF or NUL byte in a title or label: one blank in the map lines, so
  that the map keeps one line per journal.
Args: vantorel binary, source dir, shared data dir (unused).
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from overlay_e2e import (EXIT_AFTER_IGNORE, HEADER, NO_DIVERSITY, NOT_DBASE, alerts,  # noqa: E402
                         check, field_names, finish, fresh_dir, read, rows, run, skip_without_dbfread)

skip_without_dbfread()

IGNORE_ALL = b"I" * 4000   # as `yes I`: extra alerts would be counted, not aborted


def main(argv):
    binary, source = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    sys.path.insert(0, os.path.join(source, "tests", "fixtures"))
    import make_example_basemap as mk

    data = os.path.join(source, "examples", "data.txt")
    journals = len(mk.EXAMPLE_JOURNALS)

    def with_decimals(field, dec):
        """The example base map with one descriptor's decimals byte changed."""
        def make(path):
            mk.write_dbf(path, mk.LAYOUT, mk.example_rows())
            at = 32 + 32 * [f[0] for f in mk.LAYOUT].index(field) + 17
            with open(path, "r+b") as f:
                f.seek(at)
                f.write(bytes([dec]))
        return make

    def replaced(layout):
        return [next((c for c in layout if c[0] == f[0]), f) for f in mk.LAYOUT]

    root = tempfile.mkdtemp(prefix="vantorel-basemap-fields-")
    try:
        ref = fresh_dir(root, data)
        mk.write_dbf(os.path.join(ref, "citing.dbf"), mk.LAYOUT, mk.example_rows())
        r = run(binary, ref, IGNORE_ALL)
        check(r.returncode == 0 and alerts(r.stderr) == [], "the usual base map: code 0, no alert")
        ref_rows = rows(ref, "overlay.dbf")
        not_cited = [i for i, o in enumerate(ref_rows) if o["NPUBL"] == 0]
        check(ref_rows[0]["NPUBL"] > 0 and len(not_cited) == 2, "the example cites all but two journals")

        # (name, base map, the alert, whether Ignore goes on with the base map)
        cases = [
            ("decimals 255 on NPUBL", with_decimals("NPUBL", 255),
             NOT_DBASE + "field NPUBL has 255 decimals in a width of 7", False),
            ("decimals 255 on WEIGHT", with_decimals("WEIGHT", 255),
             NOT_DBASE + "field WEIGHT has 255 decimals in a width of 6", False),
            ("CLUSTER N(4,1)",
             lambda p: mk.write_dbf(p, replaced([("CLUSTER", "N", 4, 1)]), mk.example_rows()),
             "The base map citing.dbf has a field CLUSTER too narrow for the number 1000 "
             "that the overlay stores there", True),
        ]
        for name, make, alert, kept in cases:
            work = fresh_dir(root, data)
            make(os.path.join(work, "citing.dbf"))
            r = run(binary, work, IGNORE_ALL, timeout=60)
            got = alerts(r.stderr)
            check(got == [(alert, "citing.dbf")], f"{name}: one alert, got {got[:3]} ({len(got)})")
            check(r.returncode == EXIT_AFTER_IGNORE, f"{name}, Ignore: code {EXIT_AFTER_IGNORE} "
                  f"(got {r.returncode})")
            overlay = rows(work, "overlay.dbf")
            if kept:
                check(read(work, "Rao.txt") == read(ref, "Rao.txt") and read(ref, "Rao.txt") != NO_DIVERSITY,
                      f"{name}: the diversity of the usual base map {read(work, 'Rao.txt')!r}")
                check(read(work, "citing.txt") == read(ref, "citing.txt"), f"{name}: the usual map file")
                check(len(overlay) == journals
                      and all(o["CLUSTER"] is None for i, o in enumerate(overlay) if i in not_cited)
                      and all(o["CLUSTER"] == mk.EXAMPLE_JOURNALS[i][4]
                              for i, o in enumerate(overlay) if i not in not_cited),
                      f"{name}: CLUSTER blank only where 1000 did not fit: {[o['CLUSTER'] for o in overlay]}")
                strip = [{k: v for k, v in o.items() if k != "CLUSTER"} for o in overlay]
                check(strip == [{k: v for k, v in o.items() if k != "CLUSTER"} for o in ref_rows],
                      f"{name}: every other value as with the usual base map")
            else:
                check(overlay == [] and field_names(work, "overlay.dbf") == [f[0] for f in mk.LAYOUT],
                      f"{name}: overlay.dbf empty, with the fields the overlay reads")
                check(read(work, "citing.txt") == HEADER and read(work, "Rao.txt") == NO_DIVERSITY,
                      f"{name}: the header alone, diversity 0.0000")

            work = fresh_dir(root, data)
            make(os.path.join(work, "citing.dbf"))
            r = run(binary, work, b"A" * 10, timeout=60)
            check(alerts(r.stderr) == [(alert, "citing.dbf")] and r.returncode == 2,
                  f"{name}, Abort: the one alert, code 2 (got {r.returncode})")
            check(not os.path.exists(os.path.join(work, "overlay.dbf")), f"{name}, Abort: before the overlay")

        # --- line breaks and NUL bytes in the texts -------------------------
        # Labels 30 wide: a label longer than the 20 characters compared with
        # the cited journals is still matched, and shows in the map.
        layout = replaced([("CITEDJ", "C", 30, 0)])

        def texts(sep):
            rows_ = mk.example_rows()
            rows_[0]["TITLE"] = "SCIENTOMETRICS" + sep[0] + "AN INTERNATIONAL JOURNAL"
            rows_[1]["TITLE"] = "JOURNAL OF" + sep[1] + "INFORMETRICS"
            rows_[3]["TITLE"] = "RESEARCH" + sep[2] + "POLICY"
            rows_[5]["TITLE"] = "NATURE," + sep[1] + "INTERNATIONAL WEEKLY"   # still quoted
            rows_[6]["CITEDJ"] = "SCIENCE".ljust(20) + sep[0] + "AAAS"
            rows_[8]["TITLE"] = "CELL" + sep[0] + sep[1]   # breaks at the end stay blanks
            return rows_

        work = fresh_dir(root, data)
        mk.write_dbf(os.path.join(work, "citing.dbf"), layout, texts(["\r", "\n", "\0"]))
        blanks = fresh_dir(root, data)
        mk.write_dbf(os.path.join(blanks, "citing.dbf"), layout, texts([" ", " ", " "]))
        for d in (work, blanks):
            r = run(binary, d, IGNORE_ALL, timeout=60)
            check(r.returncode == 0 and alerts(r.stderr) == [], f"texts with breaks: code 0 ({r.returncode})")
        name = "CR, LF and NUL in titles and a label"
        got = read(work, "citing.txt")
        check(got.count(b"\n") == journals and b"\r" not in got and b"\0" not in got,
              f"{name}: one line per journal")
        lines = got.split(b"\n")
        check(lines[1].startswith(b"1,SCIENTOMETRICS,SCIENTOMETRICS AN INTERNATIONAL JOURNAL,")
              and lines[6].startswith(b'6,NATURE,"NATURE, INTERNATIONAL WEEKLY",')
              and lines[7].startswith(b"7,SCIENCE              AAAS,SCIENCE,")
              and lines[9].startswith(b"9,CELL,CELL  ,"), f"{name}: each byte a blank: {lines[1:10]}")
        # With blanks in the base map, CELL's title loses them as trailing.
        for out in ("citing.txt", "temp.txt", "Rao.txt"):
            want = read(blanks, out).replace(b"9,CELL,CELL,", b"9,CELL,CELL  ,")
            check(read(work, out) == want, f"{name}: {out} as with blanks in their place")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
