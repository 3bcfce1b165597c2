// An independent reader (Debian's python3-dbfread) opens a table with a memo
// file written by the engine and reads the texts back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/table.hpp"
#include "scratch.hpp"

using testing_support::read_file;
using testing_support::RecordingAlerter;
using testing_support::Scratch;

namespace {
bool have_python_module(const std::string& name) {
    return std::system(("/usr/bin/python3 -c 'import " + name + "' >/dev/null 2>&1").c_str()) == 0;
}
bool have_dbfread() { return have_python_module("dbfread"); }
}  // namespace

TEST(DbfreadMemo, TextsUnderAndOverBlocksReadBack) {
    if (!have_dbfread()) GTEST_SKIP() << "python3-dbfread is not installed for /usr/bin/python3";
    Scratch s;
    RecordingAlerter al;
    ASSERT_TRUE(rt::Table::create(al, "core.dbf", {{"nr", 'C', 8, 0, 0}, {"ab", 'M', 10, 0, 0}, {"tc", 'N', 6, 0, 0}}));
    std::string small = "A short abstract.";
    std::string large;
    for (int i = 0; large.size() < 1100; ++i) large += "Sentence " + std::to_string(i) + " of a long abstract. ";
    {
        rt::Table t(al);
        ASSERT_TRUE(t.open("core.dbf"));
        t.append_blank();
        t.replace(t.field("nr"), "n1");
        t.replace_memo(t.field("ab"), small);
        t.replace(t.field("tc"), 7.0);
        t.append_blank();
        t.replace(t.field("nr"), "n2");
        t.replace_memo(t.field("ab"), large);
        t.append_blank();
        t.replace(t.field("nr"), "n3");   // no text
    }
    testing_support::write_file("expect1.txt", small);
    testing_support::write_file("expect2.txt", large);
    testing_support::write_file("read.py", R"(
import dbfread
t = dbfread.DBF('core.dbf', encoding='latin-1', char_decode_errors='strict')
names = [f.name for f in t.fields]
assert names == ['NR', 'AB', 'TC'], names
rows = list(t)
assert len(rows) == 3, len(rows)
assert rows[0]['AB'] == open('expect1.txt', encoding='latin-1').read(), rows[0]['AB']
assert rows[1]['AB'] == open('expect2.txt', encoding='latin-1').read()
assert rows[2]['AB'] in (None, ''), rows[2]['AB']
assert rows[0]['TC'] == 7 and rows[0]['NR'] == 'n1'
print('ok')
)");
    EXPECT_EQ(std::system("/usr/bin/python3 read.py > out.txt 2>&1"), 0) << read_file("out.txt");
}

// Texts of lengths around the block size, new and written over shorter and
// longer ones, read back exactly by both Python readers: python3-dbf looks
// for the two end marks, python3-dbfread for the first.
TEST(DbfreadMemo, TextsAroundTheBlockSizeReadBackByBothReaders) {
    if (!have_dbfread()) GTEST_SKIP() << "python3-dbfread is not installed for /usr/bin/python3";
    if (!have_python_module("dbf")) GTEST_SKIP() << "python3-dbf is not installed for /usr/bin/python3";
    Scratch s;
    RecordingAlerter al;
    ASSERT_TRUE(rt::Table::create(al, "core.dbf", {{"nr", 'C', 8, 0, 0}, {"ab", 'M', 10, 0, 0}}));
    const std::size_t lengths[] = {0, 1, 509, 510, 511, 512, 1022, 1023, 1024, 2000};
    auto text_of = [](std::size_t n, char first) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i) t += char(first + i % 23);
        if (n > 2) t[n - 1] = ' ';   // trailing blanks are part of the text
        return t;
    };
    std::string expected;
    {
        rt::Table t(al);
        ASSERT_TRUE(t.open("core.dbf"));
        rt::Fld nr = t.field("nr"), ab = t.field("ab");
        int row = 0;
        for (std::size_t n : lengths) {
            t.append_blank();
            t.replace(nr, "n" + std::to_string(++row));
            t.replace_memo(ab, text_of(n, 'a'));
            expected += text_of(n, 'a') + '\n';
        }
        // Written again: longer texts move to new blocks, shorter ones go
        // over their old ones, and the readers still see the new text only.
        for (std::size_t i = 0; i < std::size(lengths); ++i) {
            const std::size_t n = lengths[std::size(lengths) - 1 - i];
            t.append_blank();
            t.replace(nr, "n" + std::to_string(++row));
            t.replace_memo(ab, text_of(2000, 'A'));
            t.replace_memo(ab, text_of(n, 'A'));
            expected += text_of(n, 'A') + '\n';
        }
    }
    EXPECT_TRUE(al.problems.empty());
    testing_support::write_file("expect.txt", expected);
    testing_support::write_file("read.py", R"(
import dbf, dbfread
want = open('expect.txt', encoding='latin-1').read().split('\n')[:-1]
got = [r['AB'] or '' for r in dbfread.DBF('core.dbf', encoding='latin-1')]
assert got == want, ('dbfread', [(len(a), len(b)) for a, b in zip(got, want) if a != b])
t = dbf.Table('core.dbf', codepage='cp1252')
t.open(dbf.READ_ONLY)
got = [r.ab for r in t]
t.close()
assert got == want, ('dbf', [(len(a), len(b)) for a, b in zip(got, want) if a != b])
print('ok')
)");
    EXPECT_EQ(std::system("/usr/bin/python3 read.py > out.txt 2>&1"), 0) << read_file("out.txt");
}
