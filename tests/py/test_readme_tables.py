"""The README's tables of fields against the tables a run writes, and its
map of files to code against the source tree.

Runs the program on the example export and base map in a scratch folder and
opens every table with Debian's python3-dbfread: each table that the README
describes field by field has exactly those fields, in that order, with the
types and widths given there; and every table of the run except the user's
base map, its copy and the scratch table is described; every source file
that the README names exists. Args: vantorel
binary, source dir, shared data dir (unused).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import dbfread
except ImportError:
    print("SKIP: python3-dbfread is not installed for", sys.executable)
    sys.exit(77)

NOT_DESCRIBED_BY_FIELD = {"citing.dbf", "overlay.dbf", "temp.dbf"}


def readme_layouts(text):
    """{file: [(name, type, width)]} from the '#### `x.dbf`' headings."""
    layouts = {}
    for block in re.split(r"^#### ", text, flags=re.M)[1:]:
        heading, _, body = block.partition("\n")
        files = re.findall(r"`([a-z0-9]+\.dbf)`", heading)
        rows = re.findall(r"^\| `(\w+)` \| ([CNM]) \| (\d+) \|", body, flags=re.M)
        for f in files:
            if rows:
                layouts[f] = [(n.upper(), t, int(w)) for n, t, w in rows]
    return layouts


def main():
    binary, src = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(os.path.join(src, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    layouts = readme_layouts(readme)
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        for name in ("data.txt", "citing.dbf"):
            shutil.copy(os.path.join(src, "examples", name), d)
        run = subprocess.run([binary], cwd=d, input=b"I" * 1000, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, timeout=120)
        if run.returncode != 0:
            print("FAIL: the example run ended with", run.returncode, run.stderr.decode(errors="replace"))
            return 1
        written = sorted(f for f in os.listdir(d) if f.endswith(".dbf"))
        checked = 0
        for f in written:
            if f in NOT_DESCRIBED_BY_FIELD:
                continue
            if f not in layouts:
                print(f"FAIL: {f} is written but the README has no table of its fields")
                failures += 1
                continue
            table = dbfread.DBF(os.path.join(d, f), encoding="utf-8", char_decode_errors="replace", load=False)
            got = [(x.name, x.type, x.length) for x in table.fields]
            checked += 1
            if got == layouts[f] and all(x.decimal_count == 0 for x in table.fields):
                print(f"ok   {f}: {len(got)} fields as the README lists them")
            else:
                print(f"FAIL: {f}: written {got}, README {layouts[f]}")
                failures += 1
        for path in sorted(set(re.findall(r"\b((?:isi|vantorel|runtime)/\w+\.[ch]pp)\b", readme))):
            if not os.path.exists(os.path.join(src, "src", path)):
                print(f"FAIL: the README names src/{path}, which does not exist")
                failures += 1
        for f in sorted(set(layouts) - set(written)):
            print(f"FAIL: the README describes {f}, which the run does not write")
            failures += 1
    print(f"{checked} tables checked, {failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
