#!/usr/bin/python3
"""Writes the hand-made inputs of fuzz_table into a directory: small base
maps (citing.dbf, then the line "--dbt--" and citing.dbt) that are sound or
damaged in one way each. Usage: make_table_seeds.py DIR"""
import struct
import sys
from pathlib import Path

SEP = b"\n--dbt--\n"


def table(fields, records, version=None, count=None, header_extra=b"", tail=b""):
    """fields: (name, type, width, dec); records: lists of field texts."""
    memo = any(t == "M" for _, t, _, _ in fields)
    version = version if version is not None else (0x83 if memo else 0x03)
    rec_len = 1 + sum(w for _, _, w, _ in fields)
    header_len = 32 * (len(fields) + 1) + 1 + len(header_extra)
    count = len(records) if count is None else count
    head = struct.pack("<B3BIHH", version, 126, 12, 12, count, header_len, rec_len) + bytes(19) + b"\x01"
    for name, typ, width, dec in fields:
        head += name.encode().ljust(11, b"\0") + typ.encode() + bytes(4) + bytes([width, dec]) + bytes(14)
    head += b"\r" + header_extra
    body = b""
    for rec in records:
        body += b" " + b"".join(v.encode("latin-1").ljust(w)[:w] for v, (_, _, w, _) in zip(rec, fields))
    return head + body + tail


def memo_file(texts, marks=b"\x1a\x1a", dbase4=False):
    """Texts from block 1 on; returns the file and each text's block."""
    blocks, data, nxt = [], bytearray(512), 1
    for t in texts:
        t = t.encode("latin-1")
        blocks.append(nxt)
        body = (b"\xff\xff\x08\x00" + struct.pack("<I", len(t) + 8) + t) if dbase4 else t + marks
        data[nxt * 512:] = body
        nxt += (len(body) + 511) // 512
        data.extend(bytes((-len(data)) % 512))
    data[0:4] = struct.pack("<I", nxt)
    return bytes(data), blocks


def basemap(texts, width=10, **kw):
    fields = [("ID", "N", 4, 0), ("CITEDJ", "C", 20, 0), ("NOTE", "M", width, 0), ("WEIGHT", "N", 6, 2)]
    dbt, blocks = memo_file(texts, **{k: v for k, v in kw.items() if k in ("marks", "dbase4")})
    names = ["NATURE", "SCIENCE", "CELL", "LANCET", "BMJ"]
    recs = [[str(i + 1), names[i % 5], str(b).rjust(width), "0.01"] for i, b in enumerate(blocks)]
    tkw = {k: v for k, v in kw.items() if k not in ("marks", "dbase4")}
    return table(fields, recs, **tkw), dbt


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    texts = ["short", "x" * 510, "y" * 511, "", "z" * 1100]
    seeds = {}
    dbf, dbt = basemap(texts)
    seeds["sound-basemap-with-memo"] = dbf + SEP + dbt
    seeds["sound-table-with-end-byte"] = table([("A", "C", 3, 0), ("N", "N", 5, 1)], [["ab", "1.5"], ["cd", "-2"]], tail=b"\x1a")
    dbf, dbt = basemap(texts, width=15)
    seeds["memo-field-width-15"] = dbf + SEP + dbt
    dbf, dbt = basemap(["a", "b"], width=4)
    seeds["memo-field-width-4"] = dbf + SEP + dbt
    dbf, dbt = basemap(texts, marks=b"")
    seeds["memo-file-without-end-marks"] = dbf + SEP + dbt
    dbf, dbt = basemap(texts, marks=b"\x1a")
    seeds["memo-file-with-one-end-mark"] = dbf + SEP + dbt
    dbf, dbt = basemap(["dBASE IV text", "w" * 700], dbase4=True, version=0x8B)
    seeds["dbase4-memo-length-headers"] = dbf + SEP + dbt
    dbf, dbt = basemap(["a", "b", "c"])
    bad = dbf.replace(b"         1", b"        -1").replace(b"         2", b"      1e20").replace(b"         3", b"  99999999")
    seeds["memo-block-numbers-negative-exponent-beyond"] = bad + SEP + dbt
    dbf, dbt = basemap(texts, count=2)
    seeds["more-records-than-counted"] = dbf + SEP + dbt
    dbf, dbt = basemap(texts, count=9)
    seeds["fewer-records-than-counted"] = dbf + SEP + dbt
    dbf, _ = basemap(["a"])
    seeds["header-length-one-short"] = dbf[:8] + struct.pack("<H", struct.unpack("<H", dbf[8:10])[0] - 1) + dbf[10:]
    seeds["header-length-one-long"] = dbf[:8] + struct.pack("<H", struct.unpack("<H", dbf[8:10])[0] + 1) + dbf[10:]
    seeds["header-padding-zero-byte"] = basemap(["a"], header_extra=b"\0")[0]
    seeds["memo-field-without-memo-file"] = basemap(["a", "b"])[0]
    seeds["empty"] = b""
    # Enough records with repeated names for the index to be sorted on disk in
    # many runs, ties across runs.
    names = ["NATURE", "science", "CELL", "", "LANCET", "Bmj", "cell"]
    seeds["many-records-index-sorted-on-disk"] = table(
        [("CITEDJ", "C", 8, 0), ("N", "N", 3, 0)],
        [[names[(i * 5) % 7], str(i % 1000)] for i in range(300)])
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1])
