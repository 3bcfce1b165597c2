// The table engine at the limits of what a dBASE III header holds, on sparse
// files: records past 4 GB are read and written at their 64-bit offsets, and
// a value the header cannot hold raises the alert naming the table before
// anything is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/table.hpp"
#include "scratch.hpp"

using rt::FieldDef;
using rt::Fld;
using rt::Table;
using testing_support::put32;
using testing_support::read_file;
using testing_support::RecordingAlerter;
using testing_support::Scratch;
using testing_support::write_file;

namespace {

constexpr std::uint32_t max_records = 0xFFFFFFFE;

std::uint64_t file_size(const char* path) {
    struct stat st{};
    return ::stat(path, &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

// Grows `path` to `size` bytes without writing them (a sparse file); false
// where the file system cannot hold a file that large.
bool grow_sparse(const char* path, std::uint64_t size) {
    int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    return ok && file_size(path) == size;
}

std::string read_at(const char* path, std::uint64_t at, std::size_t n) {
    std::string out(n, '\0');
    int fd = ::open(path, O_RDONLY);
    ssize_t got = fd < 0 ? -1 : ::pread(fd, out.data(), n, off_t(at));
    if (fd >= 0) ::close(fd);
    out.resize(got < 0 ? 0 : std::size_t(got));
    return out;
}

}  // namespace

// A table that counts as many records as its header can: the last one lies
// past 8 GB; it is written and read there, and one more append is refused.
TEST(Limits, RecordCountAtTheHeadersLimit) {
    Scratch s;
    RecordingAlerter al;
    ASSERT_TRUE(Table::create(al, "big.dbf", {{"c", 'C', 1, 0, 0}}));
    const std::uint64_t header = 65, rec = 2;
    std::string head = read_file("big.dbf");
    ASSERT_EQ(head.size(), header);
    put32(head, 4, max_records);
    write_file("big.dbf", head);
    const std::uint64_t size = header + std::uint64_t(max_records) * rec;
    if (!grow_sparse("big.dbf", size)) GTEST_SKIP() << "no sparse file of 8.6 GB on this file system";

    {
        Table t(al);
        ASSERT_TRUE(t.open("big.dbf"));
        EXPECT_EQ(t.reccount(), max_records);
        Fld c = t.field("c");
        t.go_to(max_records);
        ASSERT_FALSE(t.eof());
        EXPECT_EQ(t.view(c), std::string(1, '\0'));   // a hole reads as zero bytes
        t.replace(c, "z");
        t.skip(-1);
        t.replace(c, "y");
        t.close();
    }
    EXPECT_EQ(read_at("big.dbf", size - 4, 4), std::string("\0y\0z", 4));
    ASSERT_TRUE(al.problems.empty()) << al.problems[0].what;

    Table t(al);
    ASSERT_TRUE(t.open("big.dbf"));
    Fld c = t.field("c");
    t.go_to(max_records);
    EXPECT_EQ(t.view(c), "z");
    t.append_blank();
    ASSERT_EQ(al.problems.size(), 1u);
    EXPECT_EQ(al.problems[0].what, "Table big.dbf is full: its header cannot count more than 4294967294 records");
    EXPECT_EQ(al.problems[0].file, "big.dbf");
    // Ignored: nothing appended, and the value meant for the new record
    // changes no other.
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.reccount(), max_records);
    t.replace(c, "x");
    t.close();
    EXPECT_EQ(file_size("big.dbf"), size);
    EXPECT_EQ(read_at("big.dbf", 4, 4), std::string("\xFE\xFF\xFF\xFF", 4));
    EXPECT_EQ(read_at("big.dbf", size - 4, 4), std::string("\0y\0z", 4));
    EXPECT_EQ(al.problems.size(), 1u);
}

// A structure whose header or record length passes 16 bits is refused before
// the old table of that name is touched; one at the limit is made.
TEST(Limits, HeaderAndRecordLengthOf16Bits) {
    Scratch s;
    struct Case {
        const char* what;
        std::size_t fields;
        int width;
        bool made;
        const char* alert;
    };
    const Case cases[] = {
        {"2046 fields: header of 65505 bytes", 2046, 1, true, ""},
        {"2047 fields: header of 65537 bytes", 2047, 1, false,
         "Table structure too large: 2047 fields make a header longer than 65535 bytes"},
        {"256 fields of 255 and the memo: record of 65291 bytes", 257, 255, true, ""},
        {"257 fields of 255 and the memo: record of 65546 bytes", 258, 255, false,
         "Table structure too large: a record of 65546 bytes is longer than 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("old.dbf", "the old table");
        write_file("old.dbt", "its memo file");
        std::vector<FieldDef> fields;
        for (std::size_t i = 0; i + 1 < c.fields; ++i) fields.push_back({"f" + std::to_string(i), 'C', c.width, 0, 0});
        fields.push_back({"m", 'M', 0, 0, 0});
        RecordingAlerter al;
        EXPECT_EQ(Table::create(al, "old.dbf", fields), c.made);
        if (c.made) {
            EXPECT_TRUE(al.problems.empty());
            Table t(al);
            ASSERT_TRUE(t.open("old.dbf"));
            EXPECT_EQ(t.fields().size(), c.fields);
            t.append_blank();
            t.replace(t.field("m"), "text");
            t.close();
            ASSERT_TRUE(t.open("old.dbf"));
            EXPECT_EQ(t.memo(t.field("m")), "text");
            EXPECT_TRUE(al.problems.empty());
        } else {
            ASSERT_EQ(al.problems.size(), 1u);
            EXPECT_EQ(al.problems[0].what, c.alert);
            EXPECT_EQ(al.problems[0].file, "old.dbf");
            EXPECT_EQ(read_file("old.dbf"), "the old table");
            EXPECT_EQ(read_file("old.dbt"), "its memo file");
        }
    }
}

// The memo file's next-free number is 32 bits: a text that would end past
// block 4294967295 is refused with the alert, and nothing is written; the
// last text that fits is written past 2 TB and read back.
TEST(Limits, MemoBlockNumberOf32Bits) {
    Scratch s;
    RecordingAlerter al;
    ASSERT_TRUE(Table::create(al, "core.dbf", {{"nr", 'C', 8, 0, 0}, {"ab", 'M', 10, 0, 0}}));
    const std::uint64_t last_block = 0xFFFFFFFEull;   // the last a text of one block may take
    if (!grow_sparse("core.dbt", last_block * 512)) GTEST_SKIP() << "no sparse file of 2 TB on this file system";
    {
        Table t(al);
        ASSERT_TRUE(t.open("core.dbf"));
        Fld ab = t.field("ab");
        t.append_blank();
        t.replace_memo(ab, "last");
        EXPECT_EQ(t.view(ab), "4294967294");
        t.append_blank();
        t.replace_memo(ab, "one too many");
        EXPECT_EQ(t.view(ab), "          ");
        t.close();
    }
    ASSERT_EQ(al.problems.size(), 1u);
    EXPECT_EQ(al.problems[0].what,
              "The memo file of table core.dbf is full: its header cannot number more than 4294967295 blocks");
    EXPECT_EQ(al.problems[0].file, "core.dbt");
    EXPECT_EQ(file_size("core.dbt"), last_block * 512 + 6);   // "last" and its two end marks
    EXPECT_EQ(read_at("core.dbt", 0, 4), std::string("\xFF\xFF\xFF\xFF", 4));   // next free: 4294967295
    Table t(al);
    ASSERT_TRUE(t.open("core.dbf"));
    EXPECT_EQ(t.memo(t.field("ab")), "last");
    t.skip();
    EXPECT_EQ(t.memo(t.field("ab")), "");
    EXPECT_EQ(al.problems.size(), 1u);
}
