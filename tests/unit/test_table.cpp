// The table engine against exact bytes of the files it writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "runtime/strings.hpp"
#include "runtime/table.hpp"
#include "scratch.hpp"

using rt::Choice;
using rt::FieldDef;
using rt::Fld;
using rt::Table;
using testing_support::read_file;
using testing_support::RecordingAlerter;
using testing_support::Scratch;

namespace {

unsigned u16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | unsigned(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t u32(const std::string& b, std::size_t at) {
    return u16(b, at) | std::uint32_t(u16(b, at + 2)) << 16;
}

std::vector<FieldDef> cr_layout() {
    return {{"nr", 'c', 8, 0, 0}, {"cr", 'c', 90, 0, 0}, {"journalcr", 'c', 40, 0, 0}, {"doi", 'c', 90, 0, 0}};
}

// A table of one character and one numeric field, filled with `names`.
void make_names(RecordingAlerter& al, const std::vector<std::string>& names) {
    ASSERT_TRUE(Table::create(al, "t.dbf", {{"name", 'C', 12, 0, 0}, {"n", 'N', 6, 2, 0}}));
    Table t(al);
    ASSERT_TRUE(t.open("t.dbf"));
    Fld name = t.field("name");
    for (const auto& s : names) {
        t.append_blank();
        t.replace(name, s);
    }
    t.close();
}

std::vector<std::string> walk(Table& t, Fld f) {
    std::vector<std::string> out;
    for (; !t.eof(); t.skip()) out.push_back(rt::trim_right(t.view(f)));
    return out;
}

}  // namespace

TEST(TableFile, NewTableWithMemoHasExactHeader) {
    Scratch s;
    RecordingAlerter al;
    std::vector<FieldDef> core = {{"nr", 'c', 8, 0, 0}, {"ab", 'm', 0, 0, 0}, {"tc", 'n', 6, 0, 0}};
    ASSERT_TRUE(Table::create(al, "core.dbf", core));
    std::string b = read_file("core.dbf");
    ASSERT_EQ(b.size(), 32u * 3 + 33);
    EXPECT_EQ(static_cast<unsigned char>(b[0]), 0x83);
    EXPECT_EQ(u32(b, 4), 0u);
    EXPECT_EQ(u16(b, 8), 32u * 3 + 33);
    EXPECT_EQ(u16(b, 10), 1u + 8 + 10 + 6);
    for (int i = 12; i <= 30; ++i) EXPECT_EQ(b[std::size_t(i)], 0) << "byte " << i;
    EXPECT_EQ(b[31], 1);
    // Second descriptor: the memo field, upper-case name, zero-filled, width 10.
    std::string d = b.substr(64, 32);
    EXPECT_EQ(d.substr(0, 11), std::string("AB\0\0\0\0\0\0\0\0\0", 11));
    EXPECT_EQ(d[11], 'M');
    EXPECT_EQ(d[16], 10);
    EXPECT_EQ(d[17], 0);
    EXPECT_EQ(static_cast<unsigned char>(b.back()), 0x0D);
    EXPECT_EQ(read_file("core.dbt"), std::string("\x01\x00\x00\x00", 4));
    EXPECT_TRUE(al.problems.empty());
}

TEST(TableFile, TableWithoutMemoIsVersion3AndRecordsFollowWithoutEndByte) {
    Scratch s;
    RecordingAlerter al;
    ASSERT_TRUE(Table::create(al, "cr.dbf", cr_layout()));
    Table t(al);
    ASSERT_TRUE(t.open("cr.dbf"));
    t.append_blank();
    t.replace(t.field("nr"), "n1");
    t.append_blank();
    t.replace(t.field("journalcr"), "NATURE");
    t.close();
    std::string b = read_file("cr.dbf");
    EXPECT_EQ(b[0], 0x03);
    EXPECT_EQ(u16(b, 8), 161u);
    EXPECT_EQ(u16(b, 10), 229u);
    EXPECT_EQ(u32(b, 4), 2u);
    ASSERT_EQ(b.size(), 161u + 2 * 229);   // no end-of-file byte
    EXPECT_EQ(b.substr(161, 11), " n1        ");
    EXPECT_EQ(b.substr(161 + 229 + 1 + 8 + 90, 8), "NATURE  ");
}

// Each text is followed by two end marks, which its blocks count: a new text
// takes (length + 513) div 512 blocks, and goes over its old one only when it
// and both marks fit the old one's blocks.
TEST(Memo, BlockRules) {
    Scratch s;
    RecordingAlerter al;
    ASSERT_TRUE(Table::create(al, "core.dbf", {{"nr", 'C', 8, 0, 0}, {"ab", 'M', 10, 0, 0}}));
    Table t(al);
    ASSERT_TRUE(t.open("core.dbf"));
    Fld ab = t.field("ab");
    t.append_blank();
    EXPECT_EQ(t.str(ab), std::string(10, ' '));   // no text yet

    t.replace_memo(ab, "first text  ");   // trailing blanks are kept
    EXPECT_EQ(t.str(ab), "         1");
    t.flush();   // texts at the file's end are held until then
    std::string dbt = read_file("core.dbt");
    EXPECT_EQ(u32(dbt, 0), 2u);   // 1 + (12 + 513) div 512
    EXPECT_EQ(dbt.substr(512), "first text  \x1A\x1A");

    // Shorter text: written over the old one; the rest behind its marks stays.
    t.replace_memo(ab, "abc");
    t.flush();
    dbt = read_file("core.dbt");
    EXPECT_EQ(t.str(ab), "         1");
    EXPECT_EQ(dbt.substr(512), "abc\x1A\x1A" " text  \x1A\x1A");
    EXPECT_EQ(u32(dbt, 0), 2u);
    EXPECT_EQ(t.memo(ab), "abc");

    // Longer than its block: a new place at the next free block.
    std::string big(700, 'x');
    t.replace_memo(ab, big);
    EXPECT_EQ(t.str(ab), "         2");
    t.flush();
    dbt = read_file("core.dbt");
    EXPECT_EQ(u32(dbt, 0), 4u);   // 2 + (700 + 513) div 512
    EXPECT_EQ(dbt.substr(1024), big + "\x1A\x1A");
    EXPECT_EQ(t.memo(ab), big);

    // 1023 bytes and both marks would put the second mark on the next text's
    // first byte: the text moves to new blocks instead.
    std::string full(1023, 'y');
    t.append_blank();
    t.replace_memo(ab, "next");
    EXPECT_EQ(t.str(ab), "         4");
    t.go_to(1);
    t.replace_memo(ab, full);
    EXPECT_EQ(t.str(ab), "         5");
    t.go_to(2);
    EXPECT_EQ(t.memo(ab), "next");
    // 1023 bytes and both marks took three blocks; 1022 and both fit them.
    t.go_to(1);
    t.replace_memo(ab, std::string(1022, 'z'));
    EXPECT_EQ(t.str(ab), "         5");
    EXPECT_EQ(t.memo(ab), std::string(1022, 'z'));
    t.close();
    EXPECT_EQ(u32(read_file("core.dbt"), 0), 8u);   // 5 + (1023 + 513) div 512
    EXPECT_TRUE(al.problems.empty());
}

TEST(Store, CharacterAndNumericRules) {
    Scratch s;
    struct Case {
        const char* field;
        bool numeric;
        std::string text;
        double number;
        std::string stored;
        bool alert;
    };
    const Case cases[] = {
        {"c", false, "abc", 0, "abc  ", false},
        {"c", false, "abcde   ", 0, "abcde", false},        // longer only by blanks: cut silently
        {"c", false, "abcdefg", 0, "abcde", true},          // too long: alert, ignored -> cut
        {"c", false, " ab", 0, " ab  ", false},             // leading blanks stay
        {"n", true, "", 12.5, "    13", false},             // half away from zero
        {"n", true, "", -12.5, "   -13", false},
        {"n", true, "", 999999, "999999", false},
        {"n", true, "", 1000000, "      ", true},           // too wide: alert, ignored -> blank
        {"d", true, "", 0.01, "  0.01", false},
        {"d", true, "", 0.125, "  0.13", false},
        {"d", true, "", 1000, "      ", true},
        {"d", true, "", 999.994, "999.99", false},          // fits once rounded
        {"d", true, "", 999.995, "      ", true},           // rounded up, too wide
    };
    for (const auto& c : cases) {
        RecordingAlerter al(Choice::Ignore);
        ASSERT_TRUE(Table::create(al, "s.dbf", {{"c", 'C', 5, 0, 0}, {"n", 'N', 6, 0, 0}, {"d", 'N', 6, 2, 0}}));
        Table t(al);
        ASSERT_TRUE(t.open("s.dbf"));
        t.append_blank();
        Fld f = t.field(c.field);
        // What the store does is what holds() tells beforehand.
        if (c.numeric) {
            EXPECT_EQ(t.holds(f, c.number), !c.alert) << c.field << " " << c.number;
            t.replace(f, c.number);
        } else {
            t.replace(f, c.text);
        }
        EXPECT_EQ(t.str(f), c.stored) << c.field << " " << c.text << c.number;
        EXPECT_EQ(al.problems.size(), c.alert ? 1u : 0u) << c.field << " " << c.text << c.number;
        if (c.alert && !al.problems.empty()) {
            EXPECT_EQ(al.problems[0].file, "s.dbf");
        }
    }
}

TEST(Store, AbortThrowsAndKeepsWhatWasWritten) {
    Scratch s;
    RecordingAlerter al(Choice::Abort);
    ASSERT_TRUE(Table::create(al, "s.dbf", {{"c", 'C', 3, 0, 0}}));
    {
        Table t(al);
        ASSERT_TRUE(t.open("s.dbf"));
        t.append_blank();
        t.replace(t.field("c"), "ok");
        t.append_blank();
        EXPECT_THROW(t.replace(t.field("c"), "toolong"), rt::AbortRun);
    }   // closing flushes
    Table t(al);
    ASSERT_TRUE(t.open("s.dbf"));
    EXPECT_EQ(t.reccount(), 2u);
    EXPECT_EQ(t.str(t.field("c")), "ok ");
}

TEST(Index, PrefixSeekWithTiesInRecordOrder) {
    Scratch s;
    RecordingAlerter al;
    make_names(al, {"beta", "alpha", "Alpha", "alphabet", "alpha", "gamma", ""});
    Table t(al);
    ASSERT_TRUE(t.open("t.dbf"));
    Fld name = t.field("name");
    t.index_on("names", [name](const Table& r) { return std::string(r.view(name)); }, 12);
    EXPECT_EQ(t.recno(), 7u);   // the blank name sorts first; table at the first key
    EXPECT_EQ(walk(t, name), (std::vector<std::string>{"", "Alpha", "alpha", "alpha", "alphabet", "beta", "gamma"}));

    struct Case {
        std::string value;
        bool found;
        std::uint32_t recno;
    };
    const Case cases[] = {
        {"alpha", true, 2},            // the first of the equal keys, in record order
        {"alpha   ", true, 2},         // trailing blanks take part: not alphabet
        {"alphab", true, 4},
        {"alp", true, 2},
        {"b", true, 1},
        {"delta", false, 8},           // nothing: end of file (record count + 1)
        {"gamma        more", true, 6},   // compared over at most the key width
        {"", true, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.seek(c.value), c.found) << c.value;
        EXPECT_EQ(t.found(), c.found) << c.value;
        EXPECT_EQ(t.recno(), c.recno) << c.value;
        EXPECT_EQ(t.eof(), !c.found) << c.value;
    }
    // From end of file one skip back reaches the last record in key order.
    t.seek("zzz");
    t.skip(-1);
    EXPECT_EQ(rt::trim_right(t.view(name)), "gamma");
    t.close();
    // The index file: its head line, then each key in key order with its
    // record number (4 bytes, little-endian).
    std::string want = "IDX1 12 7\n";
    for (auto [key, recno] : std::vector<std::pair<std::string, char>>{
             {"", 7}, {"Alpha", 3}, {"alpha", 2}, {"alpha", 5}, {"alphabet", 4}, {"beta", 1}, {"gamma", 6}}) {
        key.resize(12, ' ');
        want += key + std::string(1, recno) + std::string(3, '\0');
    }
    EXPECT_EQ(read_file("names.idx"), want);
}

TEST(Records, PackKeepsOrderAndDropsDeleted) {
    Scratch s;
    RecordingAlerter al;
    make_names(al, {"a", "b", "c", "d", "e"});
    Table t(al);
    ASSERT_TRUE(t.open("t.dbf"));
    Fld name = t.field("name");
    t.go_to(2); t.del();
    t.go_to(4); t.del();
    t.go_to(4);
    EXPECT_TRUE(t.deleted());
    t.recall();
    t.go_to(5); t.del();
    t.pack();
    EXPECT_EQ(t.reccount(), 3u);
    EXPECT_EQ(walk(t, name), (std::vector<std::string>{"a", "c", "d"}));
    t.close();
    EXPECT_EQ(read_file("t.dbf").size(), 32u * 2 + 33 + 3 * 19);
    ASSERT_TRUE(t.open("t.dbf"));
    t.delete_all();
    t.pack();
    EXPECT_EQ(t.reccount(), 0u);
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.recno(), 1u);
}

TEST(Records, CopyAllKeepsMarksAndCopyWithConditionFilters) {
    Scratch s;
    RecordingAlerter al;
    make_names(al, {"c", "a", "b", "a"});
    Table t(al);
    ASSERT_TRUE(t.open("t.dbf"));
    Fld name = t.field("name");
    t.go_to(3);
    t.del();
    t.copy_to("all.dbf");
    EXPECT_TRUE(t.eof());
    t.index_on("k", [name](const Table& r) { return std::string(r.view(name)); }, 12);
    t.copy_to("some.dbf", [](const Table& r) { return !r.deleted(); });

    Table all(al);
    ASSERT_TRUE(all.open("all.dbf"));
    EXPECT_EQ(all.reccount(), 4u);
    all.go_to(3);
    EXPECT_TRUE(all.deleted());
    Table some(al);
    ASSERT_TRUE(some.open("some.dbf"));
    EXPECT_EQ(walk(some, some.field("name")), (std::vector<std::string>{"a", "a", "c"}));   // key order
    EXPECT_EQ(read_file("t.dbf").substr(0, 1), read_file("some.dbf").substr(0, 1));
    EXPECT_TRUE(al.problems.empty());
}

TEST(Records, LocateAndEndOfFileReadsBlank) {
    Scratch s;
    RecordingAlerter al;
    make_names(al, {"x", "y", "z"});
    Table t(al);
    ASSERT_TRUE(t.open("t.dbf"));
    Fld name = t.field("name"), n = t.field("n");
    for (t.go_top(); !t.eof(); t.skip()) t.replace(n, 1.25);
    double total = 0;
    for (t.go_top(); !t.eof(); t.skip()) total += t.num(n);
    EXPECT_DOUBLE_EQ(total, 3.75);
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.recno(), 4u);
    EXPECT_EQ(t.str(name), std::string(12, ' '));
    EXPECT_EQ(t.num(n), 0.0);
    EXPECT_TRUE(t.locate([name](const Table& r) { return r.view(name)[0] == 'y'; }));
    EXPECT_EQ(t.recno(), 2u);
    EXPECT_FALSE(t.locate([name](const Table& r) { return r.view(name)[0] == 'q'; }));
    EXPECT_TRUE(t.eof());
    t.go_to(99);
    EXPECT_TRUE(t.eof());
    t.skip(-1);
    EXPECT_EQ(t.recno(), 3u);
}

TEST(Structure, CreateFromStructureAndExtendedCopy) {
    Scratch s;
    RecordingAlerter al;
    ASSERT_TRUE(Table::create(al, "src.dbf", {{"nr", 'C', 8, 0, 0}, {"w", 'N', 6, 2, 0}, {"ab", 'M', 10, 0, 0}}));
    Table t(al);
    ASSERT_TRUE(t.open("src.dbf"));
    t.copy_structure_extended("ext.dbf");
    t.copy_structure("plain.dbf");
    Table e(al);
    ASSERT_TRUE(e.open("ext.dbf"));
    EXPECT_EQ(e.reccount(), 3u);
    e.go_to(2);
    EXPECT_EQ(e.str(e.field("field_name")), "W         ");
    EXPECT_EQ(e.str(e.field("field_type")), "N");
    EXPECT_EQ(e.num(e.field("field_len")), 6);
    EXPECT_EQ(e.num(e.field("field_dec")), 2);
    std::string a = read_file("src.dbf"), b = read_file("plain.dbf");
    EXPECT_EQ(a.substr(4), b.substr(4));
    EXPECT_TRUE(al.problems.empty());
}

TEST(BadInput, ClosedAreaAndInvalidFilesAlertAndReadEmpty) {
    Scratch s;
    RecordingAlerter al(Choice::Ignore);
    Table t(al);
    EXPECT_FALSE(t.open("missing.dbf"));   // no message
    EXPECT_TRUE(al.problems.empty());
    t.go_top();
    EXPECT_TRUE(t.eof());
    t.pack();                               // an operation that needs a table
    ASSERT_EQ(al.problems.size(), 1u);
    EXPECT_EQ(al.problems[0].file, "missing.dbf");
    EXPECT_FALSE(t.field("nr").valid());
    t.append_blank();
    EXPECT_EQ(t.reccount(), 0u);

    // Not a table at all; a header that claims more records than the file has.
    testing_support::write_file("junk.dbf", std::string(300, 'x'));
    al.problems.clear();
    EXPECT_FALSE(t.open("junk.dbf"));
    EXPECT_EQ(al.problems.size(), 1u);
    EXPECT_TRUE(t.eof());

    ASSERT_TRUE(Table::create(al, "short.dbf", {{"c", 'C', 4, 0, 0}}));
    std::string b = read_file("short.dbf");
    b[4] = 9;   // nine records claimed, none present
    b += " abcd";
    testing_support::write_file("short.dbf", b);
    al.problems.clear();
    ASSERT_TRUE(t.open("short.dbf"));   // ignored: what is there is read
    EXPECT_EQ(al.problems.size(), 1u);
    EXPECT_EQ(t.reccount(), 1u);
    EXPECT_EQ(t.str(t.field("c")), "abcd");
}

TEST(BadInput, ForeignWriterWithEndByteAndLanguageByte) {
    Scratch s;
    RecordingAlerter al;
    make_names(al, {"one", "two"});
    std::string b = read_file("t.dbf");
    b[29] = 0x57;          // a language driver byte
    b[1] = 95;             // another date
    b += '\x1A';           // the end-of-file byte other writers add
    testing_support::write_file("t.dbf", b);
    Table t(al);
    ASSERT_TRUE(t.open("t.dbf"));
    EXPECT_EQ(t.reccount(), 2u);
    t.go_to(2);
    EXPECT_EQ(rt::trim_right(t.view(t.field("name"))), "two");
    t.append_blank();   // written over the end byte
    t.replace(t.field("name"), "three");
    t.close();
    ASSERT_TRUE(t.open("t.dbf"));
    EXPECT_EQ(t.reccount(), 3u);
    t.go_to(3);
    EXPECT_EQ(rt::trim_right(t.view(t.field("name"))), "three");
    EXPECT_TRUE(al.problems.empty());
}

TEST(Walk, ManyRecordsAcrossWindows) {
    Scratch s;
    RecordingAlerter al;
    ASSERT_TRUE(Table::create(al, "cr.dbf", cr_layout()));
    Table t(al);
    ASSERT_TRUE(t.open("cr.dbf"));
    Fld nr = t.field("nr");
    const int n = 5000;   // several windows of 229-byte records
    for (int i = 1; i <= n; ++i) {
        t.append_blank();
        t.replace(nr, "n" + std::to_string(i));
    }
    // Edit one record far back, then walk backward over a window boundary.
    t.go_to(3);
    t.replace(nr, "third");
    t.go_to(n);
    int seen = 0;
    for (long k = 0; k < n; ++k, t.skip(-1)) ++seen;
    EXPECT_EQ(t.recno(), 1u);
    t.close();
    ASSERT_TRUE(t.open("cr.dbf"));
    EXPECT_EQ(t.reccount(), std::uint32_t(n));
    int i = 0;
    for (t.go_top(); !t.eof(); t.skip()) {
        ++i;
        std::string want = i == 3 ? "third" : "n" + std::to_string(i);
        ASSERT_EQ(rt::trim_right(t.view(nr)), want);
    }
    EXPECT_EQ(i, n);
    EXPECT_EQ(read_file("cr.dbf").size(), 161u + std::size_t(n) * 229);
}

// A table the user may not write (a base map on a read-only share) is read
// all the same; a write to it raises the alert instead of failing the open.
TEST(BadInput, ReadOnlyTableIsReadAndWritesAlert) {
    Scratch s;
    RecordingAlerter al;
    make_names(al, {"one", "two"});
    // Permission bits stop nothing for root; the immutable attribute does.
    bool locked = geteuid() == 0 ? std::system("chattr +i t.dbf 2>/dev/null") == 0
                                 : std::system("chmod 0444 t.dbf") == 0;
    if (!locked) GTEST_SKIP() << "cannot make a file read-only here (chattr +i unsupported on this file system)";
    Table t(al);
    EXPECT_TRUE(t.open("t.dbf"));
    EXPECT_TRUE(al.problems.empty());
    EXPECT_EQ(t.reccount(), 2u);
    t.go_to(2);
    EXPECT_EQ(rt::trim_right(t.view(t.field("name"))), "two");
    t.replace(t.field("name"), "changed");
    t.close();
    std::system("chattr -i t.dbf 2>/dev/null; chmod 0644 t.dbf");
    ASSERT_EQ(al.problems.size(), 1u);
    EXPECT_EQ(al.problems[0].what, "Cannot write: the table file is read-only");
    EXPECT_EQ(al.problems[0].file, "t.dbf");
}

TEST(BadInput, MissingMemoFileAlertsOnceAndReadsEmpty) {
    Scratch s;
    RecordingAlerter al;
    ASSERT_TRUE(Table::create(al, "core.dbf", {{"nr", 'C', 8, 0, 0}, {"ab", 'M', 10, 0, 0}}));
    {
        Table t(al);
        ASSERT_TRUE(t.open("core.dbf"));
        for (const char* text : {"first", "second"}) {
            t.append_blank();
            t.replace_memo(t.field("ab"), text);
        }
    }
    std::remove("core.dbt");
    Table t(al);
    ASSERT_TRUE(t.open("core.dbf"));
    Fld ab = t.field("ab");
    for (t.go_top(); !t.eof(); t.skip()) EXPECT_EQ(t.memo(ab), "");
    ASSERT_EQ(al.problems.size(), 1u);
    EXPECT_EQ(al.problems[0].what, "Cannot open memo file core.dbt");
}

namespace {

// A table NR C4, NOTE memo of `width`, N N5.1 (a base map may have memo
// fields of any width; this engine creates them 10 wide).
void make_memo_table(const std::string& path, int width) {
    RecordingAlerter al;
    ASSERT_TRUE(Table::create(al, path, {{"nr", 'C', 4, 0, 0}, {"note", 'C', width, 0, 0}, {"n", 'N', 5, 1, 0}}));
    std::string b = read_file(path);
    b[0] = char(0x83);
    b[64 + 11] = 'M';
    testing_support::write_file(path, b);
    testing_support::write_file(path.substr(0, path.size() - 4) + ".dbt", std::string("\x01\0\0\0", 4));
}

}  // namespace

// The working copy of a base map keeps each memo field at its own width: the
// fields behind it stay where they are and every text comes across.
TEST(Memo, CopyKeepsMemoFieldsAtTheirOwnWidth) {
    for (int width : {4, 10, 15}) {
        SCOPED_TRACE("memo width " + std::to_string(width));
        Scratch s;
        RecordingAlerter al;
        make_memo_table("citing.dbf", width);
        const std::vector<std::string> texts = {"first", "", std::string(700, 'm'), "last"};
        {
            Table t(al);
            ASSERT_TRUE(t.open("citing.dbf"));
            for (std::size_t i = 0; i < texts.size(); ++i) {
                t.append_blank();
                t.replace(t.field("nr"), "r" + std::to_string(i + 1));
                t.replace_memo(t.field("note"), texts[i]);
                t.replace(t.field("n"), double(i) + 0.5);
            }
            t.go_to(1);
            std::string stored = t.str(t.field("note"));
            EXPECT_EQ(stored, std::string(std::size_t(width) - 1, ' ') + "1");
            t.copy_to("overlay.dbf");
        }
        Table c(al);
        ASSERT_TRUE(c.open("overlay.dbf"));
        ASSERT_EQ(c.fields().size(), 3u);
        EXPECT_EQ(c.fields()[1].type, 'M');
        EXPECT_EQ(c.fields()[1].width, width);
        EXPECT_EQ(read_file("overlay.dbf").substr(32, 96), read_file("citing.dbf").substr(32, 96));
        ASSERT_EQ(c.reccount(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            c.go_to(std::uint32_t(i + 1));
            EXPECT_EQ(rt::trim_right(c.view(c.field("nr"))), "r" + std::to_string(i + 1));
            EXPECT_EQ(c.memo(c.field("note")), texts[i]);
            EXPECT_EQ(c.num(c.field("n")), double(i) + 0.5);
        }
        EXPECT_TRUE(al.problems.empty()) << al.problems[0].what;
    }
}

// A memo field too narrow for a block number: one alert, and the texts that
// would need it are dropped.
TEST(Memo, FieldTooNarrowForTheBlockNumberAlertsOnce) {
    Scratch s;
    RecordingAlerter al;
    make_memo_table("m.dbf", 1);
    Table t(al);
    ASSERT_TRUE(t.open("m.dbf"));
    Fld note = t.field("note");
    for (int i = 1; i <= 12; ++i) {
        t.append_blank();
        t.replace_memo(note, "text " + std::to_string(i));
    }
    ASSERT_EQ(al.problems.size(), 1u);
    EXPECT_EQ(al.problems[0].what, "Memo block number too wide for field NOTE");
    EXPECT_EQ(al.problems[0].file, "m.dbf");
    t.go_to(9);
    EXPECT_EQ(t.memo(note), "text 9");
    t.go_to(10);
    EXPECT_EQ(t.str(note), " ");
}

// Skipping through an index: back from the first key stays on it; on an empty
// index every skip ends at end of file.
TEST(Index, SkipStaysWithinTheOrder) {
    Scratch s;
    RecordingAlerter al;
    make_names(al, {"b", "a", "c"});
    Table t(al);
    ASSERT_TRUE(t.open("t.dbf"));
    Fld name = t.field("name");
    auto by_name = [name](const Table& r) { return std::string(r.view(name)); };
    t.index_on("names", by_name, 12);
    t.skip(-1);
    EXPECT_FALSE(t.eof());
    EXPECT_EQ(t.recno(), 2u);   // "a", the first key
    t.skip(-5);
    EXPECT_EQ(t.recno(), 2u);
    t.skip(2);
    EXPECT_EQ(t.recno(), 3u);
    t.skip(1);
    EXPECT_TRUE(t.eof());

    t.delete_all();
    t.pack();
    t.index_on("names", by_name, 12);
    EXPECT_TRUE(t.eof());
    for (long n : {-1L, 1L, -3L, 0L}) {
        t.skip(n);
        EXPECT_TRUE(t.eof()) << n;
        EXPECT_EQ(t.recno(), 1u) << n;
        EXPECT_EQ(t.key(), std::string(12, ' ')) << n;
    }
    EXPECT_FALSE(t.seek("a"));
    EXPECT_TRUE(al.problems.empty());
}

// A base map whose memo file lost its end marks: each text is read only up
// to the next text a record names, so the working copy's memo file stays
// about as large as the base map's, instead of one text running to the end
// of the file for every record.
TEST(Memo, CopyOfAMemoFileWithoutEndMarksGrowsLinearly) {
    Scratch s;
    RecordingAlerter al;
    make_memo_table("citing.dbf", 10);
    const int rows = 300;
    {
        Table t(al);
        ASSERT_TRUE(t.open("citing.dbf"));
        for (int i = 0; i < rows; ++i) {
            t.append_blank();
            t.replace_memo(t.field("note"), std::string(100, char('a' + i % 26)));
        }
    }
    std::string dbt = read_file("citing.dbt");
    for (char& c : dbt)
        if (c == '\x1A') c = '.';
    testing_support::write_file("citing.dbt", dbt);
    Table t(al);
    ASSERT_TRUE(t.open("citing.dbf"));
    t.copy_to("overlay.dbf");
    ASSERT_EQ(al.problems.size(), 1u);
    EXPECT_EQ(al.problems[0].what, "Memo file is damaged (a text has no end mark)");
    EXPECT_EQ(al.problems[0].file, "citing.dbt");
    EXPECT_LE(read_file("overlay.dbt").size(), 2 * dbt.size());
    Table c(al);
    ASSERT_TRUE(c.open("overlay.dbf"));
    c.go_to(7);
    EXPECT_EQ(c.memo(c.field("note")), std::string(100, 'g') + ".." + std::string(512 - 102, '\0'));
}

// A name that is not a regular file is refused at once: opening a FIFO to
// write would wait for a reader for ever.
TEST(BadInput, TableNamedLikeAFifoOrDirectoryIsRefused) {
    Scratch s;
    ASSERT_EQ(::mkfifo("cr1.dbf", 0644), 0);
    ASSERT_EQ(::mkdir("overlay.dbf", 0755), 0);
    RecordingAlerter al;
    EXPECT_FALSE(Table::create(al, "cr1.dbf", cr_layout()));
    EXPECT_FALSE(Table::create(al, "overlay.dbf", cr_layout()));
    ASSERT_EQ(al.problems.size(), 2u);
    EXPECT_EQ(al.problems[0].what, "Cannot create table: not a regular file");
    EXPECT_EQ(al.problems[0].file, "cr1.dbf");
    EXPECT_EQ(al.problems[1].file, "overlay.dbf");
    Table t(al);
    EXPECT_FALSE(t.open("cr1.dbf"));   // as a missing table: the next operation alerts
    t.go_top();
    EXPECT_TRUE(t.eof());
}

// Jumps (go_to, walks in index order) and walks through windows: whatever
// was written, appended, deleted or packed, every read sees it, checked
// against a model over thousands of random steps.
TEST(Walk, JumpsAndWalksSeeEveryWrite) {
    Scratch s;
    RecordingAlerter al;
    ASSERT_TRUE(Table::create(al, "cr.dbf", cr_layout()));
    Table t(al);
    ASSERT_TRUE(t.open("cr.dbf"));
    Fld nr = t.field("nr"), journal = t.field("journalcr");
    std::vector<std::string> model;   // nr of each record; "*" first when deleted
    auto text = [&]() { return (t.deleted() ? "*" : "") + rt::trim_right(t.view(nr)); };
    testing_support::Lcg random{7};
    auto next = [&random](std::uint32_t below) { return random.next(below); };
    auto append = [&](int k) {
        for (int i = 0; i < k; ++i) {
            t.append_blank();
            const std::string v = "r" + std::to_string(model.size() + 1);
            t.replace(nr, v);
            t.replace(journal, "J" + std::to_string(next(40)));
            model.push_back(v);
        }
    };
    append(6000);   // some 1.4 MB: several windows
    for (int step = 0; step < 12000; ++step) {
        const std::uint32_t n = 1 + next(std::uint32_t(model.size()));
        switch (next(40)) {
            case 0: case 1: case 2: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
            case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24:
                t.go_to(n);
                ASSERT_EQ(text(), model[n - 1]) << "step " << step;
                break;
            case 3: case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32:
                t.go_to(n);
                t.replace(nr, "w" + std::to_string(step));
                model[n - 1] = (model[n - 1][0] == '*' ? "*w" : "w") + std::to_string(step);
                break;
            case 4: case 33: case 34: case 35: case 36:
                t.go_to(n);
                if (model[n - 1][0] != '*') { t.del(); model[n - 1] = "*" + model[n - 1]; }
                break;
            case 5: case 37: case 38:
                append(int(next(3)));
                break;
            case 6:
                if (next(10) == 0) {   // now and then: pack, then walks through the shorter file
                    t.pack();
                    std::vector<std::string> kept;
                    for (auto& v : model)
                        if (v[0] != '*') kept.push_back(v);
                    model = kept;
                    if (model.size() < 3000) append(3000);
                }
                break;
            default: {
                // A stretch in index order: reads, and an edit now and then.
                t.index_on("j", [journal](const Table& r) { return r.str(journal); }, 40);
                t.seek("J" + std::to_string(next(40)));
                for (int k = 0; k < 200 && !t.eof(); ++k, t.skip()) {
                    ASSERT_EQ(text(), model[t.recno() - 1]) << "step " << step;
                    if (next(20) == 0) {
                        t.replace(nr, "i" + std::to_string(step));
                        model[t.recno() - 1] = (model[t.recno() - 1][0] == '*' ? "*i" : "i") + std::to_string(step);
                    }
                }
                t.close_indexes();
            }
        }
    }
    t.close();
    ASSERT_TRUE(t.open("cr.dbf"));
    ASSERT_EQ(t.reccount(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i, t.skip()) ASSERT_EQ(text(), model[i]) << i;
    EXPECT_TRUE(al.problems.empty());
}

