// An independent reader (Debian's python3-dbfread) opens a table with a memo
// file written by the engine and reads the texts back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/table.hpp"
#include "scratch.hpp"

using testing_support::read_file;
using testing_support::RecordingAlerter;
using testing_support::Scratch;

namespace {
bool have_dbfread() {
    return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0;
}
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
