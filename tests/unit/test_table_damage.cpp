// Damaged tables and memo files: each row mutates a small sound table (or
// its memo file) and says which alert comes and what the table reads after
// Ignore. Every check of the header and of the memo references has a row
// that fails without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/strings.hpp"
#include "runtime/table.hpp"
#include "scratch.hpp"

using rt::Fld;
using rt::Table;
using testing_support::put16;
using testing_support::put32;
using testing_support::read_file;
using testing_support::RecordingAlerter;
using testing_support::Scratch;
using testing_support::write_file;

namespace {

// The sound table: NR C4, AB M10, N N5.1; three records with the texts
// "one", 600 bytes of "t" and none. Header 129 bytes, records of 20 bytes.
constexpr std::size_t kHeader = 129, kRecord = 20;
// Each field descriptor is 32 bytes and they start after the 32-byte file header, with fields
// counted from 0. So kDescriptor(2) = 96 is the N field's descriptor, and the rows write that
// field's width at byte 16 of it. With three descriptors and one terminator byte, the header comes
// to 32 + 96 + 1 = 129.
constexpr std::size_t kDescriptor(int field) { return 32 + 32 * std::size_t(field); }
// Records are counted from 1. Each is 20 bytes: the mark, NR 4, AB 10 and N 5. So kRecordAt(1) =
// 129 and kRecordAt(3) = 169.
constexpr std::size_t kRecordAt(int record) { return kHeader + kRecord * std::size_t(record - 1); }
// kAbAt(1) = 129 + 5 = 134, the first of the ten bytes that hold record 1's block number.
constexpr std::size_t kAbAt(int record) { return kRecordAt(record) + 5; }   // mark, NR


// Writes `bytes` over the file's bytes from `at` on.
void overwrite(std::string& file, std::size_t at, const std::string& bytes) { file.replace(at, bytes.size(), bytes); }

// These are the bytes of both files, which each row mutates before they are written back. With
// has_dbt false, t.dbt is not written, so the table opens without its memo file.
struct Files {
    std::string dbf, dbt;
    bool has_dbt = true;
};

// Builds the table in its own Scratch directory and returns its bytes. The returned strings still
// hold them after that directory goes away. The Table lives in an inner scope, so it is closed
// before the files are read back.
Files sound_files() {
    Scratch s;
    RecordingAlerter al;
    EXPECT_TRUE(Table::create(al, "t.dbf", {{"nr", 'C', 4, 0, 0}, {"ab", 'M', 10, 0, 0}, {"n", 'N', 5, 1, 0}}));
    {
        Table t(al);
        EXPECT_TRUE(t.open("t.dbf"));
        const char* names[] = {"r1", "r2", "r3"};
        const std::string texts[] = {"one", std::string(600, 't'), ""};
        for (int i = 0; i < 3; ++i) {
            t.append_blank();
            t.replace(t.field("nr"), names[i]);
            // The third text is empty, so record 3 gets no memo and its AB field names no block.
            // The row "block beyond the memo file" writes over exactly that field.
            if (!texts[i].empty()) t.replace_memo(t.field("ab"), texts[i]);
            // Stores 1.5, 3.0 and 4.5, which all fit the N5.1 field.
            t.replace(t.field("n"), 1.5 * (i + 1));
        }
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(al.problems.empty());
    return {read_file("t.dbf"), read_file("t.dbt")};
}

// What the table reads: its record count, each NR and each memo text.
struct Reading {
    bool opened = false;
    std::uint32_t count = 0;
    std::vector<std::string> nr, ab;
};

// Reads the count before it checks whether the open worked. A table that does not open must
// therefore report 0 records, which matches the rows whose expected nr list is empty.
Reading read_table(RecordingAlerter& al) {
    Reading r;
    Table t(al);
    r.opened = t.open("t.dbf");
    r.count = t.reccount();
    if (!r.opened) return r;
    Fld nr = t.field("nr"), ab = t.field("ab");
    for (t.go_top(); !t.eof(); t.skip()) {
        // NR is trimmed on the right, so "r1" compares equal to the stored "r1  ".
        r.nr.push_back(rt::trim_right(t.view(nr)));
        r.ab.push_back(t.memo(ab));
    }
    return r;
}

// These match what sound_files writes, and a row expects them when the table reads as sound.
const std::vector<std::string> kNames = {"r1", "r2", "r3"};
const std::vector<std::string> kTexts = {"one", std::string(600, 't'), ""};

struct Row {
    const char* name;
    std::function<void(Files&)> mutate;
    std::string alert;   // what the alert says; empty: no alert
    // Compared with problems[0].file. It stays empty when no alert is expected.
    std::string file;    // the file it names
    // What Ignore then reads; not opened means it reads as an empty table.
    bool opened;
    std::vector<std::string> nr;
    std::vector<std::string> ab;
};

// Builds the full alert text that a header check gives, from the reason in its parentheses.
std::string invalid(const std::string& why) { return "Not a valid table (" + why + ")"; }
std::string damaged(const std::string& why) { return "Memo file is damaged (" + why + ")"; }

}  // namespace

TEST(Damage, HeadersAndMemoFilesAlertOnceAndReadWhatIsSound) {
    // Built once. Each row then mutates its own copy of it.
    const Files sound = sound_files();
    // The first text with its two end marks turned to 'Q', filled with zeros to one 512-byte
    // block: 5 + 507 = 512.
    const std::string one_text_no_marks = "oneQQ" + std::string(512 - 5, '\0');
    const std::vector<Row> rows = {
        {"sound table", [](Files&) {}, "", "", true, kNames, kTexts},
        // Header values against the file.
        {"unknown version byte", [](Files& f) { f.dbf[0] = 0x04; }, invalid("unknown version byte"), "t.dbf", false, {}, {}},
        {"header cut short", [](Files& f) { f.dbf.resize(20); }, invalid("header cut short"), "t.dbf", false, {}, {}},
        {"header length below one field", [](Files& f) { put16(f.dbf, 8, 64); },
         invalid("header length too small"), "t.dbf", false, {}, {}},
        {"header length past the file", [](Files& f) { put16(f.dbf, 8, 4000); },
         invalid("header longer than the file"), "t.dbf", false, {}, {}},
        {"header length one short", [](Files& f) { put16(f.dbf, 8, kHeader - 1); },
         invalid("header length does not match its field descriptors"), "t.dbf", false, {}, {}},
        {"header length one long", [](Files& f) { put16(f.dbf, 8, kHeader + 1); },
         invalid("header length does not match its field descriptors"), "t.dbf", false, {}, {}},
        {"terminator missing", [](Files& f) { f.dbf[kHeader - 1] = ' '; },
         invalid("header length does not match its field descriptors"), "t.dbf", false, {}, {}},
        {"zero byte between terminator and records",
         [](Files& f) {
             // One zero byte after the terminator pushes every record one byte later. The header
             // length is raised to 130 to match, and the row expects the table to read as sound.
             f.dbf.insert(kHeader, 1, '\0');
             put16(f.dbf, 8, kHeader + 1);
         },
         "", "", true, kNames, kTexts},
        {"field without a name", [](Files& f) { f.dbf[kDescriptor(1)] = '\0'; },
         invalid("field 2 has no name"), "t.dbf", false, {}, {}},
        {"field of width 0", [](Files& f) { f.dbf[kDescriptor(2) + 16] = 0; },
         invalid("field N has the width 0"), "t.dbf", false, {}, {}},
        {"field wider than the record", [](Files& f) { f.dbf[kDescriptor(2) + 16] = 6; },
         invalid("record length does not match its fields"), "t.dbf", false, {}, {}},
        {"record length one more than the fields", [](Files& f) { put16(f.dbf, 10, kRecord + 1); },
         invalid("record length does not match its fields"), "t.dbf", false, {}, {}},
        {"record length one less than the fields", [](Files& f) { put16(f.dbf, 10, kRecord - 1); },
         invalid("record length does not match its fields"), "t.dbf", false, {}, {}},
        // The record count against the file's size.
        {"count above the records present", [](Files& f) { put32(f.dbf, 4, 5); },
         "Table file is shorter than its record count", "t.dbf", true, kNames, kTexts},
        {"count far above the records present", [](Files& f) { put32(f.dbf, 4, 0xFFFFFFFF); },
         "Table file is shorter than its record count", "t.dbf", true, kNames, kTexts},
        {"records behind the count, as a killed run leaves them", [](Files& f) { put32(f.dbf, 4, 2); },
         "Table file holds more records than its header counts", "t.dbf", true, {"r1", "r2"},
         {"one", std::string(600, 't')}},
        {"end byte after the last record", [](Files& f) { f.dbf += '\x1A'; }, "", "", true, kNames, kTexts},
        {"part of a record after the last", [](Files& f) { f.dbf += " r4 "; },
         "Table file has bytes after its last record", "t.dbf", true, kNames, kTexts},
        // Memo references and memo files.
        {"memo file missing", [](Files& f) { f.has_dbt = false; }, "Cannot open memo file t.dbt", "t.dbt", true,
         kNames, {"", "", ""}},
        {"block number -1", [](Files& f) { f.dbf.replace(kAbAt(1), 10, "        -1"); },
         damaged("field AB of a record holds no block number"), "t.dbt", true, kNames, {"", kTexts[1], ""}},
        {"block number 1e20", [](Files& f) { f.dbf.replace(kAbAt(1), 10, "      1e20"); },
         damaged("field AB of a record holds no block number"), "t.dbt", true, kNames, {"", kTexts[1], ""}},
        {"block number past 32 bits", [](Files& f) { f.dbf.replace(kAbAt(1), 10, "4294967296"); },
         damaged("field AB of a record holds no block number"), "t.dbt", true, kNames, {"", kTexts[1], ""}},
        {"block beyond the memo file", [](Files& f) { f.dbf.replace(kAbAt(3), 10, "  99999999"); },
         damaged("a record names a block beyond its end"), "t.dbt", true, kNames, kTexts},
        {"texts without end marks",
         [](Files& f) {
             // Every 0x1A byte in the memo file becomes 'Q', so no text keeps an end mark.
             for (char& c : f.dbt)
                 if (c == '\x1A') c = 'Q';
         },
         // Each text runs to the next one in use, the last to the file's end.
         damaged("a text has no end mark"), "t.dbt", true, kNames,
         {one_text_no_marks, std::string(600, 't') + "QQ", ""}},
        {"text with one end mark, as older writers leave it", [](Files& f) { f.dbt[512 + 4] = 'Q'; }, "", "", true,
         kNames, kTexts},
        {"length header in a dBASE III memo file is text",
         [](Files& f) { overwrite(f.dbt, 512, std::string("\xFF\xFF\x08\x00\x0C\x00\x00\x00" "four\x1A\x1A", 14)); },
         "", "", true, kNames, {std::string("\xFF\xFF\x08\x00\x0C\x00\x00\x00" "four", 12), kTexts[1], ""}},
        {"dBASE IV text with its length header",
         [](Files& f) {
             f.dbf[0] = char(0x8B);
             overwrite(f.dbt, 512, std::string("\xFF\xFF\x08\x00\x0C\x00\x00\x00" "four\x1A\x1A", 14));
         },
         "", "", true, kNames, {"four", kTexts[1], ""}},
        {"dBASE IV length shorter than its header",
         [](Files& f) {
             f.dbf[0] = char(0x8B);
             overwrite(f.dbt, 512, std::string("\xFF\xFF\x08\x00\x04\x00\x00\x00", 8));
         },
         damaged("a text's length is shorter than its header"), "t.dbt", true, kNames, {"", kTexts[1], ""}},
        {"dBASE IV length past the next text",
         [](Files& f) {
             f.dbf[0] = char(0x8B);
             overwrite(f.dbt, 512, std::string("\xFF\xFF\x08\x00\xFF\xFF\xFF\x7F", 8));
         },
         damaged("a text is longer than the room it has"), "t.dbt", true, kNames,
         {std::string(512 - 8, '\0'), kTexts[1], ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh Scratch directory, so no file is left over from the row before it.
        Scratch s;
        Files f = sound;
        row.mutate(f);
        write_file("t.dbf", f.dbf);
        // Without has_dbt, t.dbt is never written in the fresh directory, so the memo file is
        // missing.
        if (f.has_dbt) write_file("t.dbt", f.dbt);
        // Every alert is answered with Ignore, so read_table goes on and shows what the table
        // reads after it.
        RecordingAlerter al(rt::Choice::Ignore);
        const Reading r = read_table(al);
        if (row.alert.empty()) {
            // gtest builds this message only when the expectation fails. problems is then
            // non-empty, so index 0 exists.
            EXPECT_TRUE(al.problems.empty()) << al.problems[0].what;
        } else {
            // On failure the size is either 0 or at least 2. With 0 the empty string is shown.
            // Otherwise problems[1] exists and is the first alert beyond the expected one.
            ASSERT_EQ(al.problems.size(), 1u) << (al.problems.empty() ? "" : al.problems[1].what);
            EXPECT_EQ(al.problems[0].what, row.alert);
            EXPECT_EQ(al.problems[0].file, row.file);
        }
        EXPECT_EQ(r.opened, row.opened);
        // The count must equal the number of expected names. So a header that counts two records
        // has to read as exactly those two.
        EXPECT_EQ(r.count, std::uint32_t(row.nr.size()));
        EXPECT_EQ(r.nr, row.nr);
        ASSERT_EQ(r.ab.size(), row.ab.size());
        for (std::size_t i = 0; i < r.ab.size(); ++i) {
            // The sizes are checked on their own. The texts themselves are compared with == inside
            // EXPECT_TRUE, so a failure does not print texts of 600 bytes or more.
            EXPECT_EQ(r.ab[i].size(), row.ab[i].size()) << "text " << i + 1;
            EXPECT_TRUE(r.ab[i] == row.ab[i]) << "text " << i + 1;
        }
    }
}
